import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Support

// The message input of a chat: a rounded, filled text field whose keyboard action sends, and
// a filled send button (a spinner while a send runs). A failed send keeps the text and says
// so in a snack bar for 4 s.
FocusScope {
    id: input
    required property ChatSendPort port
    // Given: the voice-message button stands between the field and the send button.
    property VoiceControls voice: null
    property alias text: field.text
    implicitHeight: Math.max(field.implicitHeight, 52)
    implicitWidth: 480

    ChatInputState {
        id: st
        port: input.port
        onSent: field.text = ""
        onFailed: (notice) => snack.show(notice)
    }

    TvTextField {
        id: field
        objectName: "chatInputField"
        anchors.left: parent.left
        anchors.right: voiceLoader.active ? voiceLoader.left : sendButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: L.chatWriteMessage
        cornerRadius: 24
        inputAction: "send"
        handlesSubmit: true
        focus: true
        onSubmitted: st.submit(field.text)
        KeyNavigation.right: sendButton
    }

    Loader {
        id: voiceLoader
        active: input.voice !== null
        anchors.right: sendButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: VoiceRecordButton {
            controls: input.voice
            onNotice: (text) => snack.show(text)
        }
    }

    Rectangle {
        id: sendButton
        objectName: "chatSendButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 48; height: 48; radius: 24
        color: st.sending ? Theme.surfaceContainerHigh : Theme.primary
        border.width: activeFocus ? 3 : 0
        border.color: Theme.focusColor
        activeFocusOnTab: true
        enabled: !st.sending
        Accessible.role: Accessible.Button
        KeyNavigation.left: field
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                event.accepted = true
                st.submit(field.text)
            }
        }
        Text {
            visible: !st.sending
            anchors.centerIn: parent
            text: "➤"
            color: Theme.onPrimary
            font.family: "DejaVu Sans"
            font.pixelSize: 20
        }
        BusyIndicator {
            objectName: "chatSendSpinner"
            visible: st.sending
            running: st.sending
            anchors.centerIn: parent
            width: 24; height: 24
        }
        MouseArea {
            anchors.fill: parent
            onClicked: st.submit(field.text)
        }
    }

    Rectangle {
        id: snack
        objectName: "chatInputSnack"
        function show(message) {
            snackText.text = message
            snackTimer.restart()
        }
        visible: snackTimer.running
        z: 10
        anchors.bottom: parent.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(input.width, snackText.implicitWidth + 40)
        height: snackText.implicitHeight + 24
        radius: 12
        color: Theme.snackBackground
        border.color: Theme.snackOutline
        border.width: 1
        Text {
            id: snackText
            objectName: "chatInputSnackText"
            anchors.centerIn: parent
            color: Theme.textColor
            font.pixelSize: 15
        }
        Timer { id: snackTimer; interval: 4000 }
    }
}
