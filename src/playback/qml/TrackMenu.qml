import QtQuick
import QtQuick.Controls
import Telvar.Shell
import Telvar.L10n
import Telvar.Playback

// The player's two track buttons: audio track and subtitles, each opening a list of the
// stream's tracks at the button. Choosing an entry switches the track at once.
Row {
    id: root

    property PlayerController controller
    readonly property alias audioButton: audioButton
    readonly property alias subtitleButton: subtitleButton
    readonly property alias audioMenu: audioMenu
    readonly property alias subtitleMenu: subtitleMenu

    spacing: 8

    TrackMenuModel {
        id: tracks
        controller: root.controller
    }

    component TrackButton: ToolButton {
        id: button
        property string tip
        padding: 8
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        ToolTip.text: tip
        ToolTip.visible: hovered || visualFocus
        ToolTip.delay: 500
        background: Rectangle {
            radius: 24
            color: button.down ? Theme.alpha(Theme.white, 0.25) : (button.hovered ? Theme.alpha(Theme.white, 0.15) : "transparent")
        }
    }

    // One list per button; `choose` receives the entry's value.
    component TrackList: Menu {
        id: menu
        property var entries: []
        property var choose
        // Wide enough for the longest label.
        width: {
            let w = 200
            for (let i = 0; i < count; ++i)
                w = Math.max(w, itemAt(i).implicitWidth)
            return Math.min(w + leftPadding + rightPadding, 560)
        }
        Instantiator {
            model: menu.entries
            delegate: MenuItem {
                required property var modelData
                text: modelData.text
                enabled: modelData.enabled
                checkable: modelData.checkable
                checked: modelData.checked
                // OK on a remote control arrives as Return or Enter.
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onTriggered: menu.choose(modelData.value)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        // The current choice is highlighted when the list opens.
        onOpened: {
            let at = entries.findIndex(e => e.checked && e.enabled)
            if (at < 0)
                at = entries.findIndex(e => e.enabled)
            currentIndex = at
        }
        // Focus goes back to the button the list opened at.
        onClosed: if (parent)
            parent.forceActiveFocus()
    }

    TvFocusable {
        borderRadius: 24
        padding: 4
        scrollIntoView: true
        TrackButton {
            id: audioButton
            objectName: "audioTrackButton"
            tip: L.trackMenuAudio
            KeyNavigation.right: subtitleButton
            contentItem: AudioIcon {}
            onClicked: audioMenu.popup(audioButton, Qt.point(0, audioButton.height))
            TrackList {
                id: audioMenu
                objectName: "audioTrackMenu"
                entries: tracks.audioItems
                choose: value => tracks.chooseAudio(value)
            }
        }
    }

    TvFocusable {
        borderRadius: 24
        padding: 4
        scrollIntoView: true
        TrackButton {
            id: subtitleButton
            objectName: "subtitleButton"
            tip: L.trackMenuSubtitles
            KeyNavigation.left: audioButton
            contentItem: SubtitleIcon {
                objectName: "subtitleIcon"
                on: tracks.subtitlesOn
            }
            onClicked: subtitleMenu.popup(subtitleButton, Qt.point(0, subtitleButton.height))
            TrackList {
                id: subtitleMenu
                objectName: "subtitleMenu"
                entries: tracks.subtitleItems
                choose: value => tracks.chooseSubtitle(value)
            }
        }
    }

    // Drawn icons, 24 px, white.
    component AudioIcon: Item {
        implicitWidth: 24
        implicitHeight: 24
        Text {
            anchors.centerIn: parent
            text: "\u266B"
            color: Theme.white
            font.pixelSize: 22
        }
    }

    component SubtitleIcon: Item {
        property bool on
        implicitWidth: 24
        implicitHeight: 24
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 3
            color: "transparent"
            border.color: Theme.white
            border.width: 2
            Rectangle { x: 4; y: parent.height - 8; width: 6; height: 2; color: Theme.white }
            Rectangle { x: 12; y: parent.height - 8; width: parent.width - 16; height: 2; color: Theme.white }
            Rectangle { x: 4; y: parent.height - 13; width: parent.width - 8; height: 2; color: Theme.white; visible: parent.height > 14 }
        }
        Rectangle {
            objectName: "subtitleOffSlash"
            visible: !parent.on
            anchors.centerIn: parent
            width: 30
            height: 2.5
            rotation: 45
            color: Theme.white
            antialiasing: true
        }
    }
}
