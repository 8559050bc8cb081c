import QtQuick
import Telvar.Shell
import Qt5Compat.GraphicalEffects
import Telvar.L10n

// Marks a catalogue item that is new. Compact in list rows (6 px after the title), normal on
// tiles (8 px from the top-left corner). `text` is the catalogue's short label for new items unless a caller gives another.
Item {
    id: root

    property bool compact: false
    property string text: L.newBadge

    implicitWidth: box.width
    implicitHeight: box.height

    DropShadow {
        anchors.fill: box
        source: box
        verticalOffset: 1
        radius: 4
        samples: 9
        color: Theme.shade
    }

    Rectangle {
        id: box
        width: label.implicitWidth + 2 * (root.compact ? 5 : 7)
        height: label.implicitHeight + 2 * (root.compact ? 1 : 2)
        radius: root.compact ? 5 : 6
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.primary }
            GradientStop { position: 1; color: Theme.highlight }
        }

        Text {
            id: label
            anchors.centerIn: parent
            text: root.text
            color: Theme.background
            font.pixelSize: root.compact ? 9 : 11
            font.weight: 900
            font.letterSpacing: 0.5
            lineHeight: 1.2
        }
    }
}
