import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources
import Telvar.Playback
import Telvar.Recordings

// Plays one local file or plain address: the picture over the whole page and a control bar
// below it (play/pause, the position, a slider that seeks while it is dragged, the duration,
// the volume, the tracks). Nothing is kept when it closes; the volume is stored by its control.
Rectangle {
    id: page
    objectName: "localVideoPlayerPage"
    color: Theme.black
    required property LocalVideoPlayerState page

    Component.onCompleted: { page.page.start(); playButton.forceActiveFocus() }
    Component.onDestruction: page.page.close()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            page.page.requestClose()
        }
    }

    KeepAwakeMarker { active: page.page.playing }

    Rectangle {
        id: appBar
        z: 1
        width: parent.width; height: 56
        color: Theme.alpha(Theme.black, 0.54)
        PageHeader {
            x: 8; anchors.verticalCenter: parent.verticalCenter
            title: page.page.displayTitle
            onBack: page.page.requestClose()
            KeyNavigation.down: playButton
        }
    }

    Item {
        id: picture
        objectName: "localPicture"
        anchors.top: parent.top
        anchors.bottom: controls.top
        width: parent.width
        clip: true
        VideoView {
            anchors.fill: parent
            controller: page.page.controller
            subtitlesInView: false
        }
        VideoFormatBadge { controller: page.page.controller }
        // Messages of the sports ticker, at the foot of the picture.
        TickerBar {
            objectName: "localTickerBar"
            active: page.page.playing
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
        BusyIndicator { anchors.centerIn: parent; visible: page.page.buffering; running: visible }
        Text {
            objectName: "localPlayerError"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: page.page.errorText !== ""
            text: L.playerError(page.page.errorText)
            color: Theme.errorText; font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
        }
    }

    Rectangle {
        id: controls
        anchors.bottom: parent.bottom
        width: parent.width; height: 56
        color: Theme.alpha(Theme.black, 0.87)
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12; anchors.rightMargin: 12
            spacing: 10
            LineButton {
                id: playButton
                objectName: "localPlayPause"
                anchors.verticalCenter: parent.verticalCenter
                text: page.page.playing ? "⏸" : "▶"
                Accessible.name: page.page.playing ? L.videoControlsPause : L.videoControlsPlay
                onActivated: page.page.playPause()
                KeyNavigation.right: slider
            }
            Text {
                id: positionText
                objectName: "localPosition"
                anchors.verticalCenter: parent.verticalCenter
                text: page.page.positionText
                color: Theme.alpha(Theme.white, 0.7); font.pixelSize: 14
            }
            Slider {
                id: slider
                objectName: "localSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - playButton.width - positionText.width - durationText.width - volume.width
                       - tracks.width - 6 * parent.spacing
                from: 0; to: 1
                stepSize: 0.01
                activeFocusOnTab: true
                Binding on value { value: page.page.sliderValue; when: !slider.pressed; restoreMode: Binding.RestoreNone }
                onMoved: page.page.sliderMoved(value)
                onPressedChanged: if (!pressed) page.page.sliderReleased()
                Keys.onReleased: (event) => { if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) page.page.sliderReleased() }
                KeyNavigation.left: playButton
                KeyNavigation.right: volume.muteButton
            }
            Text {
                id: durationText
                objectName: "localDuration"
                anchors.verticalCenter: parent.verticalCenter
                text: page.page.durationText
                color: Theme.alpha(Theme.white, 0.7); font.pixelSize: 14
            }
            VolumeOverlay {
                id: volume
                anchors.verticalCenter: parent.verticalCenter
                control: page.page.volume
                name: "local"
                leftItem: slider
                rightItem: tracks.audioButton
            }
            TrackMenu {
                id: tracks
                anchors.verticalCenter: parent.verticalCenter
                controller: page.page.controller
            }
        }
    }
}
