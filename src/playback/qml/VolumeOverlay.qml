import QtQuick
import QtQuick.Controls
import Telvar.Shell
import Telvar.L10n
import Telvar.Playback

// The volume control of a player's control bar: a mute button whose icon follows the
// volume, and a slider beside it. Dragging sets the volume at once and stores it when the
// drag ends; on the slider Up and Down step it by 5 and store it.
Row {
    id: root

    required property VolumeControl control
    // Names the two controls: "<name>Mute" and "<name>Volume".
    property string name: "volume"
    readonly property alias muteButton: muteButton
    readonly property alias slider: slider
    // Where Left from the button and Right from the slider go.
    property Item leftItem
    property Item rightItem

    height: 48
    spacing: 4

    ToolButton {
        id: muteButton
        objectName: root.name + "Mute"
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.StrongFocus
        font.pixelSize: 18
        palette.buttonText: Theme.white
        text: root.control.level === 0 ? "\u25C0\u00D7" : (root.control.level === 1 ? "\u25C0)" : "\u25C0))")
        Accessible.name: ToolTip.text
        ToolTip.text: root.control.volume > 0 ? L.volumeMute : L.volumeSoundOn
        ToolTip.visible: hovered || activeFocus
        ToolTip.delay: 400
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: root.control.toggleMute()
        KeyNavigation.left: root.leftItem
        KeyNavigation.right: slider
    }
    Slider {
        id: slider
        objectName: root.name + "Volume"
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        from: 0
        to: 100
        activeFocusOnTab: true
        focusPolicy: Qt.StrongFocus
        value: Math.max(0, Math.min(100, root.control.volume))
        onMoved: root.control.setVolume(value, false)
        onPressedChanged: if (!pressed) root.control.setVolume(value, true)
        // Left and Right walk the bar; Up and Down set the volume.
        KeyNavigation.priority: KeyNavigation.BeforeItem
        KeyNavigation.left: muteButton
        KeyNavigation.right: root.rightItem
        Keys.onUpPressed: root.control.step(1)
        Keys.onDownPressed: root.control.step(-1)
    }
}
