import QtQuick
import Telvar.Shell
import Telvar.Support

// One message of a conversation: on the right when it is this side's own, on the left
// otherwise, at most 420 wide, rounded except the lower corner on its own side; the text,
// then the time in small subdued type.
Item {
    id: bubble
    // An opened message as ChatMessage::toView gives it.
    property var message: ({})
    property bool mine: false
    // The voice player and recorder; a voice message shows its play row when given.
    property VoiceControls voice: null
    readonly property bool showsVoice: voice !== null && message.voice !== undefined
    readonly property real maxWidth: Math.min(420, width)
    width: parent ? parent.width : 600
    height: box.height + 8

    Item {
        id: box
        objectName: "chatBubbleBox"
        width: Math.min(bubble.maxWidth, Math.max(bubble.showsVoice ? voiceRow.implicitWidth : textLine.implicitWidth,
                                                  timeLine.implicitWidth) + 24)
        height: column.implicitHeight + 16
        anchors.right: bubble.mine ? parent.right : undefined
        anchors.left: bubble.mine ? undefined : parent.left
        readonly property color fill: bubble.mine ? Theme.primary : Theme.white
        // The colour's transparency applies to the shape as a whole, so the square corner
        // laid over the rounded box does not show darker.
        Item {
            anchors.fill: parent
            opacity: bubble.mine ? 0.35 : 0.08
            layer.enabled: true
            Rectangle { anchors.fill: parent; radius: 14; color: box.fill }
            Rectangle {
                width: 14; height: 14; radius: 2
                color: box.fill
                anchors.bottom: parent.bottom
                anchors.right: bubble.mine ? parent.right : undefined
                anchors.left: bubble.mine ? undefined : parent.left
            }
        }
        Column {
            id: column
            x: 12; y: 8
            width: box.width - 24
            spacing: 4
            Loader {
                id: voiceRow
                active: bubble.showsVoice
                visible: active
                sourceComponent: VoiceMessageRow { controls: bubble.voice; message: bubble.message }
            }
            Text {
                id: textLine
                visible: !bubble.showsVoice
                objectName: "chatBubbleText"
                width: Math.min(implicitWidth, bubble.maxWidth - 24)
                wrapMode: Text.Wrap
                text: bubble.message.text || ""
                color: Theme.textColor
                font.pixelSize: 15
            }
            Text {
                id: timeLine
                objectName: "chatBubbleTime"
                text: bubble.message.timeLabel || ""
                color: Theme.textQuiet
                font.pixelSize: 11
            }
        }
    }
}
