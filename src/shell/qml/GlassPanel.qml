import QtQuick
import Qt5Compat.GraphicalEffects
import Telvar.Shell

// The card on which the start pages place their blocks. Glass on: a translucent pane over a
// blur of what lies behind it, framed by a 3 px rim whose gradient sweeps every 6 s. Glass
// off: a calm opaque card. The page binds the accent's colours, the glass decision, TV mode
// and the performance level; `backdrop` is the item painted behind the panel (for the blur).
Item {
    id: panel

    default property alias content: inner.data
    property real radius: 22
    property real leftPadding: 0
    property real topPadding: 0
    property real rightPadding: 0
    property real bottomPadding: 0
    property bool animated: false
    property bool glassDesign: true
    property string profileGlass: ""
    readonly property bool glass: GlassLook.useGlassDesign(performanceLevel, profileGlass, glassDesign)
    property bool tvMode: false
    property int performanceLevel: 0
    property color primary: Theme.primary
    property color highlight: Theme.highlight
    property color background: Theme.background
    property Item backdrop: null
    readonly property real rimWidth: 3
    readonly property real innerRadius: Math.max(0, radius - rimWidth)
    readonly property bool blurred: glass && !tvMode && performanceLevel === 0 && backdrop !== null
    property real sheen: 0

    implicitWidth: inner.childrenRect.width + leftPadding + rightPadding + (glass ? 2 * rimWidth : 0)
    implicitHeight: inner.childrenRect.height + topPadding + bottomPadding + (glass ? 2 * rimWidth : 0)

    // One run from 0 to 1 in 6 s, repeating, while animated with glass on; stopping leaves the
    // sheen where it stood.
    NumberAnimation on sheen {
        id: sheenRun
        from: 0
        to: 1
        duration: 6000
        loops: Animation.Infinite
        running: panel.animated && panel.glass
    }

    RectangularGlow {
        visible: panel.glass && !panel.tvMode
        x: -1; y: -1
        width: panel.width + 2; height: panel.height + 2
        glowRadius: 26
        spread: 0
        cornerRadius: panel.radius + 1 + glowRadius
        color: Theme.alpha(panel.primary, 0.30)
    }
    RectangularGlow {
        visible: panel.glass && !panel.tvMode
        y: 10
        width: panel.width; height: panel.height
        glowRadius: 22
        spread: 0
        cornerRadius: panel.radius + glowRadius
        color: Theme.shade
    }

    GlassPainter {
        objectName: "glassCard"
        visible: !panel.glass
        anchors.fill: parent
        part: GlassPainter.Card
        radius: panel.radius
        primary: panel.primary; highlight: panel.highlight; background: panel.background
    }

    GlassPainter {
        objectName: "glassRim"
        visible: panel.glass
        anchors.fill: parent
        part: GlassPainter.Rim
        radius: panel.radius
        sheen: panel.sheen
        primary: panel.primary; highlight: panel.highlight; background: panel.background
    }

    Item {
        id: paneBox
        anchors.fill: parent
        anchors.margins: panel.glass ? panel.rimWidth : 0

        BackdropCapture {
            anchors.fill: parent
            visible: panel.blurred
            active: panel.blurred
            source: panel.backdrop
            deviation: 18
            radius: panel.innerRadius
        }

        GlassPainter {
            objectName: "glassPane"
            visible: panel.glass
            anchors.fill: parent
            part: GlassPainter.Pane
            radius: panel.innerRadius
            primary: panel.primary; highlight: panel.highlight; background: panel.background
        }

        Item {
            id: inner
            x: panel.leftPadding
            y: panel.topPadding
            width: Math.max(0, paneBox.width - panel.leftPadding - panel.rightPadding)
            height: Math.max(0, paneBox.height - panel.topPadding - panel.bottomPadding)
        }
    }
}
