import QtQuick
import Telvar.Shell

// The message at the foot of a radio page; a new one replaces the one shown.
Rectangle {
    id: notice
    objectName: "radioNotice"
    property alias text: noticeText.text
    function show(message, ms) {
        noticeText.text = message
        timer.interval = Math.max(ms, 1)
        timer.restart()
    }
    visible: timer.running
    z: 10
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 48, noticeText.implicitWidth + 48)
    height: noticeText.implicitHeight + 28
    radius: 12
    color: Theme.snackBackground
    border.color: Theme.snackOutline
    border.width: 1
    Text {
        id: noticeText
        anchors.centerIn: parent
        width: Math.min(implicitWidth, notice.parent.width - 96)
        wrapMode: Text.Wrap
        color: Theme.textColor
        font.pixelSize: 15
    }
    Timer { id: timer }
}
