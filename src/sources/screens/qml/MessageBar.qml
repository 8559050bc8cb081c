import QtQuick
import Telvar.Shell

// A page's snack bar: one message at a time, for the time its sender asks.
Rectangle {
    id: bar
    property alias text: label.text
    function show(t, ms) { label.text = t; timer.interval = ms > 0 ? ms : 4000; timer.restart() }
    visible: timer.running
    z: 10
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 48, label.implicitWidth + 48)
    height: label.implicitHeight + 28
    radius: 12
    color: Theme.snackBackground
    border.color: Theme.snackOutline
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.parent ? bar.parent.width - 96 : 600)
        color: Theme.textColor
        font.pixelSize: 15
        wrapMode: Text.Wrap
    }
    Timer { id: timer; interval: 4000 }
}
