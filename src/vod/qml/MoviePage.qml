import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Vod
import Telvar.Recordings
import Telvar.Sources

// One movie: the poster, Play or Resume, the facts and the plot, and the player that starts
// inside the page in full screen. Back leaves full screen first, then the page.
FocusScope {
    id: page
    objectName: "moviePage"
    required property MoviePageState page
    readonly property DetailPagePlayer player: page.page.player
    readonly property real embeddedHeight: {
        const h = Window.height > 0 ? Window.height : height
        return Math.min(Math.max(405, h * 0.42), h * 0.58)
    }

    Component.onCompleted: {
        page.page.open()
        if (!page.page.autoplay) {
            playButton.forceActiveFocus()
            FocusRegistry.focusWhenReady(playButton, "Film/null")
        }
    }
    Component.onDestruction: page.page.close()

    Rectangle { anchors.fill: parent; color: Theme.background }

    Connections {
        target: page.player
        function onFocusRequested(node) {
            if (node === "poster-play") FocusRegistry.focusWhenReady(playButton, "Film/null")
            else if (playerView.item) playerView.item.focusNode(node)
        }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (page.player.fullScreen) page.player.exitFullScreen()
            else page.page.requestClose()
            event.accepted = true
        }
    }

    // The top bar: back, the title, the watchlist mark.
    Item {
        id: topBar
        visible: !page.player.fullScreen
        z: 1
        width: parent.width; height: 52
        Rectangle { anchors.fill: parent; color: Theme.background }
        Rectangle {
            id: backButton
            objectName: "movie-back"
            x: 8; anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            Text { anchors.centerIn: parent; text: "←"; color: Theme.textColor; font.pixelSize: 22; font.family: "DejaVu Sans" }
            MouseArea { anchors.fill: parent; onClicked: page.page.requestClose() }
            Keys.onReturnPressed: page.page.requestClose()
            KeyNavigation.right: multiviewButton.visible ? multiviewButton : watchButton
        }
        Text {
            anchors.left: backButton.right; anchors.leftMargin: 12
            anchors.right: multiviewButton.left; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: page.page.title; elide: Text.ElideRight
            color: Theme.textColor; font.pixelSize: 20; font.weight: 700
        }
        // Multiview: the page's player stops and multiview shows what it played over the page.
        Rectangle {
            id: multiviewButton
            objectName: "detailMultiview"
            visible: page.page.multiviewOffered
            anchors.right: watchButton.left; anchors.rightMargin: visible ? 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 40 : 0; height: 40; radius: 20
            activeFocusOnTab: visible
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: multiviewMouse.containsMouse || activeFocus
            ToolTip.text: L.multiviewTitle
            Text { anchors.centerIn: parent; text: "\u25A6"; color: Theme.textColor; font.pixelSize: 22; font.family: "DejaVu Sans" }
            MouseArea { id: multiviewMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.page.openMultiview() }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.page.openMultiview(); event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    if (!page.player.playbackMode) { details.contentY = 0; playButton.forceActiveFocus(); event.accepted = true }
                }
            }
            KeyNavigation.left: backButton
            KeyNavigation.right: watchButton
        }
        Rectangle {
            id: watchButton
            objectName: "merken"
            anchors.right: downloadButton.left; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: watchMouse.containsMouse || activeFocus
            ToolTip.text: page.page.bookmarked ? L.removeFromWatchlist : L.saveForLater
            Text { anchors.centerIn: parent; text: page.page.bookmarked ? "★" : "☆"; color: page.page.bookmarked ? Theme.primary : Theme.textColor; font.pixelSize: 22; font.family: "DejaVu Sans" }
            MouseArea { id: watchMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.page.toggleWatchlist() }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.page.toggleWatchlist(); event.accepted = true
                } else if (event.key === Qt.Key_Down && !page.player.playbackMode) {
                    details.contentY = 0; playButton.forceActiveFocus(); event.accepted = true
                }
            }
            KeyNavigation.left: multiviewButton.visible ? multiviewButton : backButton
            KeyNavigation.right: downloadButton.visible ? downloadButton : null
        }
        // The download: the progress ring while it runs; pressing then asks before it stops.
        Rectangle {
            id: downloadButton
            objectName: "movieDownload"
            visible: page.page.canDownload
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 40 : 0; height: 40; radius: 20
            activeFocusOnTab: visible
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: downloadMouse.containsMouse || activeFocus
            ToolTip.text: page.page.downloading ? L.stopDownload : L.downloadMovieRecording
            function press() {
                if (page.page.downloading)
                    cancelQuestion.ask(L.cancelDownloadQuestion, L.incompleteFileDeleted, L.cancelAndDelete, L.continueDownload,
                                       () => page.page.stopDownload())
                else
                    page.page.startDownload()
            }
            DownloadButton { anchors.centerIn: parent; task: page.page.downloadTask; size: 24 }
            MouseArea { id: downloadMouse; anchors.fill: parent; hoverEnabled: true; onClicked: downloadButton.press() }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    downloadButton.press(); event.accepted = true
                } else if (event.key === Qt.Key_Down && !page.player.playbackMode) {
                    details.contentY = 0; playButton.forceActiveFocus(); event.accepted = true
                }
            }
            KeyNavigation.left: watchButton
        }
    }

    Flickable {
        id: details
        visible: !page.player.fullScreen
        anchors.top: topBar.bottom; anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: details.width
            spacing: 12
            Rectangle {
                width: parent.width
                height: Math.min(420, (Window.height > 0 ? Window.height : page.height) * 0.42)
                color: Theme.black
                SizedImage { anchors.fill: parent; url: page.page.poster; cacheWidth: 500; visible: page.page.poster !== "" }
            }
            Row {
                x: 16
                spacing: 12
                TvFocusable {
                    borderRadius: 28
                    Button {
                        id: playButton
                        objectName: "poster-play"
                        text: "▶  " + page.page.playLabel
                        enabled: page.player.ready
                        focus: !page.page.autoplay
                        highlighted: true
                        onClicked: page.player.startPlayback()
                        Keys.onReturnPressed: page.player.startPlayback()
                        Keys.onEnterPressed: page.player.startPlayback()
                        Keys.onUpPressed: watchButton.forceActiveFocus()
                        Keys.onDownPressed: (event) => { if (playerView.item) { playerView.item.playButton.forceActiveFocus(); event.accepted = true } }
                        onActiveFocusChanged: if (activeFocus) details.contentY = 0
                    }
                }
                ExternalPlayerButton { title: page.page.title }
            }
            // Where the picture stands inside the page while it is not full screen.
            Item {
                id: embedSlot
                width: parent.width
                height: page.player.playbackMode && !page.player.fullScreen ? page.embeddedHeight : 0
            }
            Text {
                objectName: "movie-player-error"
                x: 16; width: parent.width - 32
                visible: !page.player.fullScreen && page.player.errorText !== ""
                wrapMode: Text.WordWrap
                text: L.playerError(page.player.errorText)
                color: Theme.error
            }
            Text {
                x: 16; width: parent.width - 32
                text: page.page.title
                wrapMode: Text.WordWrap
                color: Theme.textColor; font.pixelSize: 26; font.weight: 700
            }
            Row {
                x: 16; spacing: 16
                Text { objectName: "movie-date"; text: page.page.dateLine; color: Theme.textQuiet; font.pixelSize: 14 }
                Text { objectName: "movie-runtime"; visible: page.page.runningTime !== ""; text: "🕒 " + page.page.runningTime; color: Theme.textQuiet; font.pixelSize: 14; font.family: "DejaVu Sans" }
                Text { visible: page.page.ratingText !== ""; text: "★ " + page.page.ratingText; color: "#FFC107"; font.pixelSize: 14; font.family: "DejaVu Sans" }
                FskBadge { objectName: "movie-age"; rating: page.page.ageRating; size: 24 }
            }
            Text { x: 16; visible: page.page.genre !== ""; text: page.page.genre; color: Theme.textQuiet; font.pixelSize: 14 }
            Flow {
                x: 16; width: parent.width - 32; spacing: 8
                visible: page.player.variants.length >= 2
                Repeater {
                    model: page.player.variants
                    delegate: Button {
                        required property var modelData
                        required property int index
                        objectName: "variant-" + index
                        text: modelData.label
                        checkable: true
                        checked: page.player.currentVariant === index
                        onClicked: page.player.switchVariant(index)
                    }
                }
            }
            ProgressBar { x: 16; width: parent.width - 32; indeterminate: true; visible: page.page.infoLoading }
            Text {
                objectName: "movie-plot"
                x: 16; width: parent.width - 32
                visible: !page.page.infoLoading
                text: page.page.plot
                wrapMode: Text.WordWrap
                color: Theme.textColor; font.pixelSize: 15
            }
        }
    }
    // One player view for both forms: over the slot in the details, or over the whole page.
    Item {
        id: playerHost
        visible: page.player.playbackMode
        z: page.player.fullScreen ? 2 : 0
        x: 0
        y: page.player.fullScreen ? 0 : details.y + embedSlot.y - details.contentY
        width: page.width
        height: page.player.fullScreen ? page.height : embedSlot.height
        Loader {
            id: playerView
            anchors.fill: parent
            active: page.player.playbackMode
            sourceComponent: DetailPlayerView {
                player: page.player
                title: page.page.title
                onStopRequested: playButton.forceActiveFocus()
            }
        }
    }

    // The question before a running download is stopped; its file goes with it.
    ConfirmDialog {
        id: cancelQuestion
        objectName: "cancelDownloadDialog"
        onRejected: downloadButton.forceActiveFocus()
        onAccepted: downloadButton.forceActiveFocus()
    }
}
