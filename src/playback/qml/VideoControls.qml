import QtQuick
import Telvar.Shell
import QtQuick.Controls
import Telvar.L10n
import Telvar.Playback

// The desktop playback controls of a view that draws its own subtitles: play/pause, the
// position bar and the times, on a shade along the bottom edge. They show while the mouse
// moves over the picture, while one of them holds the focus and while the player is paused.
Item {
    id: root

    property PlayerController controller
    // The pointer moved over the picture just now.
    property bool pointerActive: false
    readonly property bool shown: opacity > 0
    readonly property real durationSeconds: controller ? controller.duration / 1e6 : 0
    readonly property real positionSeconds: controller ? controller.position / 1e6 : 0
    readonly property bool playing: controller ? controller.playing : false

    function timeText(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        const h = Math.floor(s / 3600)
        const m = Math.floor((s % 3600) / 60)
        const ss = (s % 60).toString().padStart(2, "0")
        return h > 0 ? h + ":" + m.toString().padStart(2, "0") + ":" + ss : m + ":" + ss
    }

    implicitHeight: 64
    opacity: (pointerActive || !playing || bar.activeFocus || playButton.activeFocus) ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.69) }
        }
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        spacing: 8

        ToolButton {
            id: playButton
            objectName: "playPauseButton"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.StrongFocus
            enabled: root.controller !== null && root.controller.initialized
            ToolTip.text: root.playing ? L.videoControlsPause : L.videoControlsPlay
            ToolTip.visible: hovered
            ToolTip.delay: 500
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                // Pause: two bars; play: a triangle drawn from a rotated square's half.
                Row {
                    anchors.centerIn: parent
                    spacing: 5
                    visible: root.playing
                    Rectangle { width: 5; height: 18; color: Theme.white }
                    Rectangle { width: 5; height: 18; color: Theme.white }
                }
                Text {
                    anchors.centerIn: parent
                    visible: !root.playing
                    text: "\u25B6"
                    color: Theme.white
                    font.pixelSize: 20
                }
            }
            onClicked: root.controller.togglePause()
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.white
            font.pixelSize: 14
            text: root.timeText(root.positionSeconds)
        }

        Slider {
            id: bar
            objectName: "positionBar"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - playButton.width - 2 * timeWidth.width - 4 * parent.spacing
            from: 0
            to: Math.max(root.durationSeconds, 0.001)
            enabled: root.durationSeconds > 0
            focusPolicy: Qt.StrongFocus
            stepSize: 10
            // Follows the player except while the user drags or steps it.
            Binding on value {
                value: root.positionSeconds
                when: !bar.pressed
                restoreMode: Binding.RestoreNone
            }
            onMoved: if (!pressed) root.controller.seekToSeconds(value)
            onPressedChanged: if (!pressed) root.controller.seekToSeconds(value)
        }

        Text {
            id: timeWidth
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.white
            font.pixelSize: 14
            text: root.timeText(root.durationSeconds)
        }
    }
}
