import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Support

// The voice-message button beside the message input: a microphone while idle; while
// recording a red dot, the elapsed time and a stop button that sends; a spinner while the
// message goes out. What it has to say goes to `notice` (a snack bar of 4 s).
Row {
    id: button
    required property VoiceControls controls
    signal notice(string text)
    spacing: 8
    height: 48

    VoiceRecordButtonState {
        id: st
        controls: button.controls
        onNotice: (text) => button.notice(text)
    }

    Rectangle {
        visible: st.recording
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 12; radius: 6
        color: Theme.error
    }
    Text {
        objectName: "voiceElapsed"
        visible: st.recording
        anchors.verticalCenter: parent.verticalCenter
        text: st.elapsedText
        color: Theme.textColor
        font.pixelSize: 15
    }
    Rectangle {
        id: control
        objectName: st.recording ? "voiceStopButton" : "voiceRecordButton"
        width: 48; height: 48; radius: 24
        color: st.recording ? Theme.error : Theme.surfaceContainerHigh
        border.width: activeFocus ? 3 : 0
        border.color: Theme.focusColor
        activeFocusOnTab: true
        enabled: !st.busy
        Accessible.role: Accessible.Button
        Accessible.name: st.recording ? L.voiceStopAndSend : L.voiceRecord
        ToolTip.visible: hover.hovered
        ToolTip.text: Accessible.name
        HoverHandler { id: hover }
        function act() { if (st.recording) st.stopAndSend(); else st.startRecording() }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                event.accepted = true
                control.act()
            }
        }
        Text {
            visible: !st.busy
            anchors.centerIn: parent
            text: st.recording ? "■" : "🎤"
            color: Theme.textColor
            font.pixelSize: 20
        }
        BusyIndicator {
            visible: st.busy
            running: st.busy
            anchors.centerIn: parent
            width: 24; height: 24
        }
        MouseArea { anchors.fill: parent; onClicked: control.act() }
    }
}
