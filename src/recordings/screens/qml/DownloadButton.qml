import QtQuick
import QtQuick.Controls
import Telvar.Shell
import Telvar.Recordings

// The icon of a download action: an outlined arrow while nothing runs, a progress ring with
// the percentage while the item's download runs (spinning without a number while the size
// is unknown). The host wraps it in its button and handles the press.
Item {
    id: root
    property var task: null
    property int size: 24
    readonly property bool running: progress.running
    implicitWidth: size + 8
    implicitHeight: size + 8

    DownloadProgress { id: progress; task: root.task }

    Text {
        anchors.centerIn: parent
        visible: !root.running
        text: "⤓"
        color: Theme.textColor
        font.pixelSize: root.size
    }
    BusyIndicator {
        anchors.fill: parent
        visible: root.running && progress.fraction < 0
        running: visible
    }
    // The ring: the track at 20 % and the bar in the primary colour.
    Canvas {
        id: ring
        anchors.fill: parent
        visible: root.running && progress.fraction >= 0
        property real value: Math.max(0, progress.fraction)
        onValueChanged: requestPaint()
        onVisibleChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - 2.5
            ctx.lineWidth = 2.5
            ctx.strokeStyle = Theme.alpha(Theme.primary, 0.2)
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
            ctx.strokeStyle = Theme.primary
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value); ctx.stroke()
        }
    }
    Text {
        objectName: "downloadPercent"
        anchors.centerIn: parent
        visible: ring.visible
        width: parent.width - 8
        text: progress.percentText
        font.bold: true
        fontSizeMode: Text.Fit
        minimumPixelSize: 5
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        color: Theme.textColor
    }
}
