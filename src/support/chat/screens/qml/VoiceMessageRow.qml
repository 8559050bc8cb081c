import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Support

// The voice row inside a bubble: play or stop, a small microphone and the duration. Only one
// voice message plays at a time; playing another one stops this one.
Row {
    id: row
    required property VoiceControls controls
    property var message: ({})
    readonly property bool playing: controls.playingId === message.id
    spacing: 8

    Rectangle {
        id: play
        objectName: "voicePlay-" + row.message.id
        width: 40; height: 40; radius: 20
        color: Theme.surfaceContainerHigh
        border.width: activeFocus ? 3 : 0
        border.color: Theme.focusColor
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: L.voiceMessage
        ToolTip.visible: hover.hovered
        ToolTip.text: L.voiceMessage
        HoverHandler { id: hover }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                event.accepted = true
                row.controls.toggle(row.message.id, row.message.voice)
            }
        }
        Text {
            objectName: "voiceSymbol-" + row.message.id
            anchors.centerIn: parent
            text: row.playing ? "■" : "▶"
            color: Theme.textColor
            font.family: "DejaVu Sans"
            font.pixelSize: 16
        }
        MouseArea { anchors.fill: parent; onClicked: row.controls.toggle(row.message.id, row.message.voice) }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "🎤"
        font.pixelSize: 13
        color: Theme.textQuiet
    }
    Text {
        objectName: "voiceDuration"
        anchors.verticalCenter: parent.verticalCenter
        readonly property int seconds: row.message.voiceSeconds || 0
        text: Math.floor(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + (seconds % 60)
        color: Theme.textColor
        font.pixelSize: 14
    }
}
