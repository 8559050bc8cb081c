import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Playback
import Telvar.Vod

// The picture of a detail page's player with its spinner, error line, seek overlay, status
// line and the controls panel along the bottom edge. Keys on the picture ("video") jump and
// scan; the panel's buttons move with Left and Right.
FocusScope {
    id: root
    required property DetailPagePlayer player
    property string title: ""
    // An episode player (EpisodePlayer): the next-episode control and offer, no error text
    // over the picture, the spinner also with an error.
    property bool series: false
    readonly property alias videoNode: video
    readonly property alias playButton: playButton
    signal stopRequested()

    function focusNode(name) {
        if (name === "video") video.forceActiveFocus()
        else if (name === "play-btn") playButton.forceActiveFocus()
        else if (name === "timebar") timeBar.forceActiveFocus()
        else if (name === "vollbild-zurueck") backButton.forceActiveFocus()
        else if (name === "naechste-folge") offerButton.forceActiveFocus()
    }

    Rectangle { anchors.fill: parent; color: Theme.black }

    KeepAwakeMarker { active: root.player.playing }

    VideoView {
        anchors.fill: parent
        controller: root.player.controller
        subtitlesInView: false
    }

    // Messages of the sports ticker and the support, at the foot of the full-screen picture.
    TickerBar {
        objectName: "detailTickerBar"
        active: root.player.fullScreen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // The picture itself: taps, pointer moves and the keys of full screen.
    FocusScope {
        id: video
        objectName: "video"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: true
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onPositionChanged: root.player.showControls()
            onClicked: root.player.onVideoTap()
        }
        Keys.onReleased: (event) => {
            if (event.isAutoRepeat) return
            if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                root.player.stopSeek(true)
            }
        }
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                // Outside full screen Back belongs to the page.
                if (root.series && root.player.offerShown) { root.player.dismissNextEpisodeOffer(); event.accepted = true }
                else if (root.player.fullScreen) { root.player.exitFullScreen(); event.accepted = true }
                return
            }
            if (!video.activeFocus) return
            const back = event.key === Qt.Key_Left, forward = event.key === Qt.Key_Right
            if (event.isAutoRepeat) {
                if (forward) root.player.seekScanHeld(1)
                else if (back) root.player.seekScanHeld(-1)
                event.accepted = forward || back || event.key === Qt.Key_Space
                return
            }
            if (back || forward) { root.player.jump(forward ? 1 : -1); root.player.showControls(); event.accepted = true }
            else if (event.key === Qt.Key_Space || event.key === Qt.Key_MediaPlay || event.key === Qt.Key_MediaPause) {
                root.player.playPause(); event.accepted = true
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down || ActivateKeys.isActivate(event.key)) {
                root.player.showControls()
                if (event.key === Qt.Key_Up && root.player.fullScreen) backButton.forceActiveFocus()
                else playButton.forceActiveFocus()
                event.accepted = true
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.player.buffering && (root.series || root.player.errorText === "")
        running: visible
    }
    Text {
        objectName: "player-error"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !root.series && root.player.fullScreen && root.player.errorText !== ""
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        text: L.playerError(root.player.errorText)
        color: Theme.error
        font.pixelSize: 18
    }
    Rectangle {
        visible: root.player.seekOverlay !== ""
        anchors.centerIn: parent
        width: overlayText.implicitWidth + 32; height: overlayText.implicitHeight + 16
        radius: 8
        color: Theme.alpha(Theme.black, 0.54)
        Text { id: overlayText; anchors.centerIn: parent; text: root.player.seekOverlay; color: Theme.white; font.pixelSize: 22; font.bold: true; font.family: "DejaVu Sans" }
    }
    VodStatusLine {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: panel.top
        offered: !root.series && root.player.stutterOffer
        onKeep: { root.player.keepStutter(); video.forceActiveFocus() }
    }

    // The top bar in full screen: back and the title.
    Rectangle {
        id: topBar
        visible: root.player.fullScreen && root.player.controlsVisible
        width: parent.width; height: 56
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.87) }
            GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
        }
        Rectangle {
            id: backButton
            objectName: "vollbild-zurueck"
            x: 8; anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            Text { anchors.centerIn: parent; text: "←"; color: Theme.white; font.pixelSize: 22; font.family: "DejaVu Sans" }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down) { playButton.forceActiveFocus(); event.accepted = true }
                else if (ActivateKeys.isActivate(event.key)) { root.player.exitFullScreen(); event.accepted = true }
            }
            MouseArea { anchors.fill: parent; onClicked: root.player.exitFullScreen() }
        }
        Text {
            anchors.left: backButton.right; anchors.leftMargin: 12; anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.title; color: Theme.white; font.pixelSize: 18; elide: Text.ElideRight
        }
    }

    // The controls panel.
    FocusScope {
        id: panel
        objectName: "controls-region"
        anchors.bottom: parent.bottom
        width: parent.width; height: 104
        opacity: root.player.controlsVisible ? 1 : 0
        visible: opacity > 0
        enabled: root.player.controlsVisible
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.87) }
            }
        }
        Keys.onPressed: (event) => {
            root.player.showControls()
            if (timeBar.activeFocus) return
            const buttons = [toStartButton, rewindButton, playButton, forwardButton, toEndButton, nextButton, stopButton, qualityButton, fullButton].filter(b => b.visible)
            const at = buttons.findIndex(b => b.activeFocus)
            if (event.key === Qt.Key_Right && at >= 0 && at + 1 < buttons.length) { buttons[at + 1].forceActiveFocus(); event.accepted = true }
            else if (event.key === Qt.Key_Left && at > 0) { buttons[at - 1].forceActiveFocus(); event.accepted = true }
            else if (event.key === Qt.Key_Up) { timeBar.forceActiveFocus(); event.accepted = true }
            else if (event.key === Qt.Key_Down && root.player.fullScreen) { event.accepted = true }
            else if ((event.key === Qt.Key_Left || event.key === Qt.Key_Right) && event.isAutoRepeat && root.player.fullScreen) { event.accepted = true }
        }
        Row {
            id: times
            x: 16; y: 8; width: parent.width - 32
            spacing: 12
            Text { text: root.player.positionText; color: Theme.alpha(Theme.white, 0.7); font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
            Slider {
                id: timeBar
                objectName: "timebar"
                width: times.width - 120
                from: 0; to: 1
                value: root.player.progress
                onMoved: root.player.seekToFraction(value)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up) { video.forceActiveFocus(); event.accepted = true }
                    else if (event.key === Qt.Key_Down) { playButton.forceActiveFocus(); event.accepted = true }
                }
            }
            Text { text: root.player.durationText; color: Theme.alpha(Theme.white, 0.7); font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 52
            spacing: 6
            PlayerButton { id: toStartButton; objectName: "player-start"; glyph: "⏮"; tip: L.toTheStart; onRun: root.player.toStart() }
            PlayerButton { id: rewindButton; objectName: "player-rewind"; glyph: "⏪"; tip: L.rewindScan; onRun: root.player.seekScan(-1) }
            PlayerButton { id: playButton; objectName: "play-btn"; glyph: root.player.playing ? "⏸" : "▶"; onRun: root.player.playPause() }
            PlayerButton { id: forwardButton; objectName: "player-forward"; glyph: "⏩"; tip: L.forwardScan; onRun: root.player.seekScan(1) }
            PlayerButton { id: toEndButton; objectName: "player-end"; glyph: "⏭"; tip: L.toTheEnd; onRun: root.player.toEnd() }
            PlayerButton { id: nextButton; objectName: "player-next"; glyph: "⏭"; tip: L.nextEpisode; visible: root.series && root.player.nextEpisodeControl; onRun: { root.player.stopSeek(true); root.player.playNextEpisode() } }
            PlayerButton { id: stopButton; objectName: "player-stop"; glyph: "⏹"; onRun: { root.player.stopSeek(true); root.player.stopPlayback(); root.stopRequested() } }
            PlayerButton { id: qualityButton; objectName: "player-quality"; glyph: "HQ"; tip: L.chooseQuality; visible: !root.series && root.player.variants.length >= 2; onRun: qualityMenu.popup(qualityButton, 0, -qualityMenu.height) }
            PlayerButton { id: fullButton; objectName: "player-fullscreen"; glyph: root.player.fullScreen ? "⤡" : "⤢"; tip: root.player.fullScreen ? L.exitFullScreenEsc : L.fullScreenLabel; onRun: root.player.toggleFullScreen() }
        }
    }

    // The next-episode offer near the end of an episode, above the controls.
    TvFocusable {
        id: offerBox
        visible: root.series && root.player.offerShown
        borderRadius: 24
        anchors.right: parent.right; anchors.rightMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.player.controlsVisible ? panel.height + 12 : 28
        Rectangle {
            id: offerButton
            objectName: "naechste-folge"
            width: offerText.implicitWidth + 40; height: 48; radius: 24
            activeFocusOnTab: true
            color: activeFocus ? Theme.primary : Theme.alpha(Theme.black, 0.7)
            border.color: Theme.white; border.width: 1
            Text { id: offerText; anchors.centerIn: parent; text: "⏭  " + L.nextEpisode; color: Theme.white; font.pixelSize: 16; font.family: "DejaVu Sans" }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    root.player.takeOffer(); event.accepted = true
                } else if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                    root.player.dismissNextEpisodeOffer(); event.accepted = true
                } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Left) {
                    root.player.showControls(); playButton.forceActiveFocus(); event.accepted = true
                }
            }
            MouseArea { anchors.fill: parent; onClicked: root.player.takeOffer() }
        }
    }

    Menu {
        id: qualityMenu
        objectName: "quality-menu"
        Repeater {
            model: root.player.variants
            delegate: MenuItem {
                required property var modelData
                required property int index
                text: modelData.label + "  " + modelData.title
                checkable: true
                checked: root.player.currentVariant === index
                onTriggered: root.player.switchVariant(index)
            }
        }
    }

    component PlayerButton: Rectangle {
        id: button
        property string glyph
        property string tip: ""
        signal run()
        width: 40; height: 40; radius: 20
        activeFocusOnTab: true
        color: activeFocus ? Theme.focusOverlay : Theme.alpha(Theme.white, 0.12)
        ToolTip.visible: tip !== "" && (buttonMouse.containsMouse || activeFocus)
        ToolTip.text: tip
        Text { anchors.centerIn: parent; text: button.glyph; color: Theme.white; font.pixelSize: 18; font.family: "DejaVu Sans" }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                button.run(); event.accepted = true
            }
        }
        MouseArea { id: buttonMouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.run() }
    }
}
