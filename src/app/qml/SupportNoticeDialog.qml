import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// A supporter's new answer over the main shell: its whole text, "Close" and "Support", which
// opens the chat. Back or a tap beside the card closes it like "Close"; every key stays in it.
FocusScope {
    id: dialog
    objectName: "supportNoticeDialog"
    required property var notice
    anchors.fill: parent
    focus: true
    Component.onCompleted: Qt.callLater(() => openButton.control.forceActiveFocus())

    Keys.onEscapePressed: (event) => { event.accepted = true; dialog.notice.answerDialog(false) }
    Keys.onBackPressed: (event) => { event.accepted = true; dialog.notice.answerDialog(false) }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Right)
            (openButton.control.activeFocus ? closeButton.control : openButton.control).forceActiveFocus()
        event.accepted = true
    }

    Rectangle { anchors.fill: parent; color: "#99000000" }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onClicked: dialog.notice.answerDialog(false) }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        height: Math.min(column.implicitHeight + 48, parent.height - 48)
        radius: 16
        color: Theme.cardBackground
        border.color: Theme.cardOutline
        // A tap on the card itself closes nothing.
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 0
            Row {
                width: parent.width
                spacing: 10
                Text { text: "💬"; font.pixelSize: 22; color: Theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "supportNoticeTitle"
                    width: parent.width - 40
                    text: L.supportNewMessage
                    color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                    wrapMode: Text.Wrap
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Item { width: 1; height: 16 }
            ScrollShadow {
                objectName: "supportNoticeText"
                width: parent.width
                maxHeight: 260
                text: dialog.notice.dialogText
            }
            Item { width: 1; height: 16 }
            Row {
                anchors.right: parent.right
                spacing: 12
                LineButton {
                    id: closeButton
                    objectName: "supportNoticeClose"
                    text: L.close
                    onActivated: dialog.notice.answerDialog(false)
                }
                LineButton {
                    id: openButton
                    objectName: "supportNoticeOpen"
                    text: L.supportTitle
                    filled: true
                    onActivated: dialog.notice.answerDialog(true)
                }
            }
        }
    }
}
