import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Vod
import Telvar.Recordings

// One series: the cover, the facts and the plot, the resume button, the season selector and
// the season's episodes. An episode plays inside the page, first in full screen; Back leaves
// full screen first, then the page.
FocusScope {
    id: page
    objectName: "seriesDetailPage"
    required property SeriesPageState page
    readonly property EpisodePlayer player: page.page.player
    readonly property real embeddedHeight: {
        const h = Window.height > 0 ? Window.height : height
        return Math.min(Math.max(405, h * 0.42), h * 0.58)
    }

    function ok(event) {
        return !event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)
    }
    // The row of an episode, when it is built.
    function rowOf(episodeId) {
        for (let i = 0; i < episodeRows.count; ++i) {
            const r = episodeRows.itemAt(i)
            if (r && r.episodeId === episodeId) return r
        }
        return null
    }
    function focusFirst() {
        if (resumeButton.visible) resumeButton.forceActiveFocus()
        else if (seasonBox.visible) seasonBox.forceActiveFocus()
        else if (episodeRows.count > 0) episodeRows.itemAt(0).forceActiveFocus()
        else watchButton.forceActiveFocus()
    }

    Component.onCompleted: {
        page.page.open()
        watchButton.forceActiveFocus()
    }
    Component.onDestruction: page.page.close()

    Rectangle { anchors.fill: parent; color: Theme.background }

    Connections {
        target: page.player
        function onFocusRequested(node) {
            if (node === "poster-play") {
                const row = page.rowOf(page.player.currentEpisodeId)
                if (row) row.forceActiveFocus(); else FocusRegistry.restoreFocus(null, "series")
            } else if (playerView.item) playerView.item.focusNode(node)
        }
        function onClosedOnEpisode(episodeId) {
            const row = page.rowOf(episodeId)
            if (row) FocusRegistry.focusWhenReady(row, "Serie/null")
            else page.focusFirst()
        }
    }
    Connections {
        target: page.page
        function onChanged() {
            if (!page.page.infoLoading && watchButton.activeFocus && !page.player.playbackMode)
                Qt.callLater(page.focusFirst)
        }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (page.player.fullScreen) page.player.exitFullScreen()
            else page.page.requestClose()
            event.accepted = true
        }
    }

    // The title bar: back, the title, the watchlist mark.
    Item {
        id: topBar
        visible: !page.player.fullScreen
        z: 1
        width: parent.width; height: 52
        Rectangle { anchors.fill: parent; color: Theme.background }
        Rectangle {
            id: backButton
            objectName: "series-back"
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
            visible: page.page.multiviewOffered && page.player.currentEpisodeId > 0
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
                    if (!page.player.fullScreen) { if (page.player.playbackMode && playerView.item) playerView.item.playButton.forceActiveFocus(); else page.focusFirst(); event.accepted = true }
                }
            }
            KeyNavigation.left: backButton
            KeyNavigation.right: watchButton
        }
        Rectangle {
            id: watchButton
            objectName: "merken"
            anchors.right: downloadMenuButton.left; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: watchMouse.containsMouse || activeFocus
            ToolTip.text: page.page.bookmarked ? L.removeFromWatchlist : L.saveForLater
            Text { anchors.centerIn: parent; text: page.page.bookmarked ? "★" : "☆"; color: page.page.bookmarked ? Theme.primary : Theme.textColor; font.pixelSize: 22; font.family: "DejaVu Sans" }
            MouseArea { id: watchMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.page.toggleWatchlist() }
            Keys.onPressed: (event) => {
                if (page.ok(event)) { page.page.toggleWatchlist(); event.accepted = true }
                else if (event.key === Qt.Key_Down && !page.player.fullScreen) {
                    if (page.player.playbackMode && playerView.item) playerView.item.playButton.forceActiveFocus()
                    else page.focusFirst()
                    event.accepted = true
                }
            }
            KeyNavigation.left: multiviewButton.visible ? multiviewButton : backButton
            KeyNavigation.right: downloadMenuButton.visible ? downloadMenuButton : null
        }
        // The download menu: the season shown, or every season.
        Rectangle {
            id: downloadMenuButton
            objectName: "seriesDownloadMenu"
            visible: page.page.canDownload
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 40 : 0; height: 40; radius: 20
            activeFocusOnTab: visible
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: downloadMenuMouse.containsMouse || activeFocus
            ToolTip.text: L.download
            DownloadButton { anchors.centerIn: parent; size: 24 }
            MouseArea { id: downloadMenuMouse; anchors.fill: parent; hoverEnabled: true; onClicked: downloadMenu.popup(downloadMenuButton, 0, downloadMenuButton.height) }
            Keys.onPressed: (event) => {
                if (page.ok(event)) { downloadMenu.popup(downloadMenuButton, 0, downloadMenuButton.height); event.accepted = true }
                else if (event.key === Qt.Key_Down && !page.player.fullScreen) {
                    if (page.player.playbackMode && playerView.item) playerView.item.playButton.forceActiveFocus()
                    else page.focusFirst()
                    event.accepted = true
                }
            }
            KeyNavigation.left: watchButton
            Menu {
                id: downloadMenu
                objectName: "seriesDownloadChoices"
                onClosed: downloadMenuButton.forceActiveFocus()
                MenuItem { objectName: "downloadSeason"; text: L.downloadThisSeason; onTriggered: page.page.downloadSeason() }
                MenuItem { objectName: "downloadAll"; text: L.downloadCompleteSeries; onTriggered: page.page.downloadAllSeasons() }
            }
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
        function show(item) {
            const y = item.mapToItem(column, 0, 0).y
            if (y < contentY) contentY = Math.max(0, y - 16)
            else if (y + item.height > contentY + height) contentY = Math.min(contentHeight - height, y + item.height - height + 16)
        }
        Column {
            id: column
            width: details.width
            spacing: 12
            Rectangle {
                width: parent.width
                height: (Window.height > 0 ? Window.height : page.height) * 0.42
                color: page.page.cover === "" || cover.status === Image.Error ? Theme.alpha(Theme.black, 0.26) : Theme.black
                SizedImage { id: cover; anchors.fill: parent; url: page.page.cover; cacheWidth: 500; visible: page.page.cover !== "" }
            }
            // Where the picture stands inside the page while it is not full screen.
            Item {
                id: embedSlot
                width: parent.width
                height: page.player.playbackMode && !page.player.fullScreen ? page.embeddedHeight : 0
            }
            Text {
                objectName: "series-player-error"
                x: 16; width: parent.width - 32
                visible: page.player.errorText !== ""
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
                Text { objectName: "series-release"; text: page.page.releaseLine; color: Theme.textQuiet; font.pixelSize: 14 }
                Text { objectName: "series-runtime"; visible: page.page.runTimeText !== ""; text: "🕒 " + page.page.runTimeText; color: Theme.textQuiet; font.pixelSize: 14; font.family: "DejaVu Sans" }
                FskBadge { objectName: "series-age"; rating: page.page.ageRating; size: 24 }
                Text { visible: page.page.ratingText !== ""; text: "★ " + page.page.ratingText; color: "#FFC107"; font.pixelSize: 14; font.family: "DejaVu Sans" }
            }
            Text { x: 16; visible: page.page.genre !== ""; text: page.page.genre; color: Theme.textQuiet; font.pixelSize: 14 }
            ProgressBar { x: 16; width: parent.width - 32; indeterminate: true; visible: page.page.infoLoading }
            Text {
                objectName: "series-plot"
                x: 16; width: parent.width - 32
                visible: !page.page.infoLoading
                text: page.page.plot
                wrapMode: Text.WordWrap
                color: Theme.textColor; font.pixelSize: 15
            }
            Text {
                objectName: "series-no-episodes"
                x: 16
                visible: !page.page.infoLoading && page.page.seasons.length === 0
                text: L.noEpisodesFound
                color: Theme.textQuiet; font.pixelSize: 15
            }
            TvFocusable {
                x: 16
                visible: page.page.resumeLabel !== ""
                borderRadius: 24
                Button {
                    id: resumeButton
                    objectName: "series-resume"
                    visible: page.page.resumeLabel !== ""
                    width: Math.min(implicitWidth, column.width - 48)
                    text: "▶  " + page.page.resumeLabel
                    highlighted: true
                    enabled: page.player.ready
                    onClicked: page.page.resume()
                    onActiveFocusChanged: if (activeFocus) details.show(resumeButton)
                    Keys.onPressed: (event) => {
                        if (page.ok(event)) { page.page.resume(); event.accepted = true }
                        else if (event.key === Qt.Key_Up) { watchButton.forceActiveFocus(); details.contentY = 0; event.accepted = true }
                        else if (event.key === Qt.Key_Down && seasonBox.visible) { seasonBox.forceActiveFocus(); event.accepted = true }
                    }
                }
            }
            Row {
                x: 16; spacing: 12
                visible: page.page.seasons.length > 0
                Text { text: L.seasonWord; color: Theme.textColor; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
                ComboBox {
                    id: seasonBox
                    objectName: "series-season"
                    visible: page.page.seasons.length > 0
                    width: 240
                    model: page.page.seasons
                    textRole: "label"
                    currentIndex: page.page.shownSeasonIndex
                    onActivated: (index) => page.page.selectSeason(page.page.seasons[index].number)
                    onActiveFocusChanged: if (activeFocus) details.show(seasonBox)
                    Keys.onPressed: (event) => {
                        if (popup.visible) return
                        if (event.key === Qt.Key_Up) {
                            if (resumeButton.visible) resumeButton.forceActiveFocus(); else { watchButton.forceActiveFocus(); details.contentY = 0 }
                            event.accepted = true
                        } else if (event.key === Qt.Key_Down && episodeRows.count > 0) { episodeRows.itemAt(0).forceActiveFocus(); event.accepted = true }
                    }
                }
            }
            Repeater {
                id: episodeRows
                model: page.page.episodes
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property int episodeId: modelData.id
                    objectName: "folge-" + modelData.id
                    x: 8; width: column.width - 16; height: 60
                    radius: 8
                    activeFocusOnTab: true
                    enabled: page.player.ready
                    color: activeFocus ? Theme.focusOverlay : modelData.mark === "current" ? Theme.alpha(Theme.primary, 0.18) : "transparent"
                    onActiveFocusChanged: if (activeFocus) details.show(row)
                    Rectangle {
                        x: 8; width: 36; height: 36; radius: 18
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.alpha(Theme.primary, 0.3)
                        Text { anchors.centerIn: parent; text: row.modelData.number; color: Theme.textColor; font.pixelSize: 14 }
                    }
                    Column {
                        x: 56; width: parent.width - 110 - (rowDownload.visible ? rowDownload.width + 8 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; text: row.modelData.title; elide: Text.ElideRight; color: Theme.textColor; font.pixelSize: 15 }
                        Text { width: parent.width; visible: text !== ""; text: row.modelData.subtitle; elide: Text.ElideRight; color: Theme.textQuiet; font.pixelSize: 12 }
                    }
                    Text {
                        objectName: "folge-mark-" + row.modelData.id
                        anchors.right: parent.right; anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.mark === "current" ? "📶" : row.modelData.mark === "watched" ? "✅" : "▶"
                        color: row.modelData.mark === "watched" ? Theme.success : Theme.textColor
                        font.pixelSize: 18; font.family: "DejaVu Sans"
                    }
                    MouseArea { anchors.fill: parent; onClicked: { row.forceActiveFocus(); page.page.playEpisode(row.episodeId) } }
                    // The episode's download: the ring while it runs; pressing then asks first.
                    Rectangle {
                        id: rowDownload
                        objectName: "folge-download-" + row.modelData.id
                        visible: page.page.canDownload
                        readonly property var task: { page.page.downloadRevision; return page.page.episodeTask(row.episodeId) }
                        anchors.right: parent.right; anchors.rightMargin: 48
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36; height: 36; radius: 18
                        color: activeFocus ? Theme.focusOverlay : "transparent"
                        ToolTip.visible: rowDownloadMouse.containsMouse || activeFocus
                        ToolTip.text: task ? L.stopDownload : L.downloadEpisode
                        function press() {
                            const running = rowDownload.task
                            cancelQuestion.back = rowDownload
                            if (running)
                                cancelQuestion.ask(L.cancelDownloadQuestion, L.incompleteFileDeleted, L.cancelAndDelete, L.continueDownload,
                                                   () => page.page.stopDownload(running))
                            else
                                page.page.downloadEpisode(row.episodeId)
                        }
                        DownloadButton { anchors.centerIn: parent; task: rowDownload.task; size: 20 }
                        MouseArea { id: rowDownloadMouse; anchors.fill: parent; hoverEnabled: true; onClicked: rowDownload.press() }
                        Keys.onPressed: (event) => {
                            if (page.ok(event)) { rowDownload.press(); event.accepted = true }
                            else if (event.key === Qt.Key_Left) { row.forceActiveFocus(); event.accepted = true }
                            // Up and Down go on to the row, which moves to its neighbours.
                        }
                    }
                    Keys.onPressed: (event) => {
                        if (page.ok(event)) { page.page.playEpisode(row.episodeId); event.accepted = true }
                        else if (event.key === Qt.Key_Right && rowDownload.visible) { rowDownload.forceActiveFocus(); event.accepted = true }
                        else if (event.key === Qt.Key_Down) {
                            const next = episodeRows.itemAt(row.index + 1)
                            if (next) next.forceActiveFocus()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Up) {
                            const prev = episodeRows.itemAt(row.index - 1)
                            if (prev) prev.forceActiveFocus(); else seasonBox.forceActiveFocus()
                            event.accepted = true
                        }
                    }
                }
            }
        }
    }

    // A short notice at the foot of the page ("Last episode finished.").
    Rectangle {
        objectName: "series-notice"
        visible: page.player.notice !== ""
        z: 3
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom; anchors.bottomMargin: 32
        width: noticeText.implicitWidth + 32; height: 44; radius: 22
        color: Theme.alpha(Theme.black, 0.8)
        Text { id: noticeText; anchors.centerIn: parent; text: page.player.notice; color: Theme.white; font.pixelSize: 15 }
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
                series: true
                title: page.player.currentTitle
            }
        }
    }

    // The question before a running download is stopped; its file goes with it.
    ConfirmDialog {
        id: cancelQuestion
        objectName: "cancelDownloadDialog"
        property Item back: null
        onRejected: if (back) back.forceActiveFocus()
        onAccepted: if (back) back.forceActiveFocus()
    }
}
