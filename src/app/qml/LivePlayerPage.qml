import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Telvar.Shell
import Telvar.L10n
import Telvar.Playback
import Telvar.App

// The full-screen live player: the picture, the bars with channel, now/next and buttons, the
// busy indicator and the error text, the channel list and the quality sheet. Its logic lives
// in the player state; this page routes keys, wheel and pointer to it.
FocusScope {
    id: page
    objectName: "livePlayerPage"

    required property var player
    readonly property bool rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
    readonly property bool barsShown: player.controlsVisible
    // The user's full-screen wish; the window follows it while this page shows.
    readonly property bool fullScreen: App.windowMode !== null && App.windowMode.fullScreenOn

    component BarButton: ToolButton {
        property string tip
        focusPolicy: Qt.StrongFocus
        font.pixelSize: 20
        palette.buttonText: Theme.white
        ToolTip.text: tip
        ToolTip.visible: hovered || activeFocus
        ToolTip.delay: 400
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    function toggleFullScreen() {
        if (App.windowMode)
            App.windowMode.toggleFullScreen()
    }

    Component.onCompleted: {
        videoFocus.forceActiveFocus()
        player.start()
    }
    Component.onDestruction: player.dispose()

    Connections {
        target: page.player
        function onFocusVideo() { videoFocus.forceActiveFocus() }
        function onFocusPause() { Qt.callLater(function () { if (page.barsShown) pauseButton.forceActiveFocus() }) }
        function onChannelListRequested() { channelList.open() }
        function onRecordDialogRequested() { recordSheet.open() }
        function onShortRecordingQuestion() { shortRecording.open() }
    }

    Rectangle {
        anchors.fill: parent
        color: page.player.drawsOwnPicture ? Theme.black : "transparent"
    }

    // While the page shows, the window is in full screen when the user wants it, and F11 or
    // Alt+Enter switch it; leaving the page returns the window to its normal mode.
    PlayerFullScreenScope {
        anchors.fill: parent
        windowMode: App.windowMode

        VideoView {
            id: video
            objectName: "liveVideo"
            anchors.fill: parent
            controller: page.player.controller
            subtitlesInView: false
            visible: page.player.drawsOwnPicture
        }
    }

    VideoFormatBadge {
        controller: page.player.controller
    }

    // Keys go to the page while the focus is on the picture.
    FocusScope {
        id: videoFocus
        objectName: "live-video"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            event.accepted = page.player.onKey(event.key, event.isAutoRepeat, false, page.rightToLeft)
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        anchors.topMargin: page.barsShown ? 96 : 0
        anchors.bottomMargin: page.barsShown ? 130 : 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.BackButton
        onPositionChanged: page.player.onPointerMoved()
        onPressed: (mouse) => page.player.onMousePress(mouse.button, mouse.x, mouse.y + anchors.topMargin)
        onClicked: (mouse) => { if (mouse.button === Qt.LeftButton) page.player.showControls() }
        onDoubleClicked: page.toggleFullScreen()
        onWheel: (wheel) => page.player.onWheel(wheel.angleDelta.y)
    }

    BusyIndicator {
        objectName: "liveBusy"
        anchors.centerIn: parent
        running: page.player.loading && page.player.errorText.length === 0
        visible: running
    }

    Text {
        objectName: "liveErrorText"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.error
        font.pixelSize: 18
        text: page.player.errorText
        visible: text.length > 0
    }

    // Messages of the sports ticker, at the foot of the picture (above the bottom bar while
    // the bars show).
    TickerBar {
        objectName: "liveTickerBar"
        active: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.barsShown ? 130 : 0
    }

    // Both bars are one focus region.
    FocusScope {
        id: bars
        objectName: "live-bars"
        anchors.fill: parent
        opacity: page.barsShown ? 1 : 0
        enabled: page.barsShown
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Keys.onPressed: (event) => {
            event.accepted = page.player.onKey(event.key, event.isAutoRepeat, true, page.rightToLeft)
        }

        Rectangle {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 72
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0.87) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0) }
            }
            Row {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 12
                ToolButton {
                    objectName: "liveBack"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.rightToLeft ? "→" : "←"
                    font.pixelSize: 24
                    palette.buttonText: Theme.white
                    onClicked: page.player.close()
                }
                SizedImage {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    url: page.player.logo
                    cacheWidth: 68
                    visible: page.player.logo.length > 0
                }
                Text {
                    objectName: "liveChannelLine"
                    anchors.verticalCenter: parent.verticalCenter
                    width: topBar.width - 140
                    color: Theme.white
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    text: page.player.channelLine
                }
            }
        }

        Rectangle {
            id: bottomBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 110
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.black, 0) }
                GradientStop { position: 1; color: Theme.alpha(Theme.black, 0.87) }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                spacing: 8

                BarButton {
                    id: recordButton
                    objectName: "liveRecord"
                    visible: page.player.recordOffered
                    text: page.player.recording ? "\u25A0" : "\u25CF"
                    palette.buttonText: page.player.recording ? Theme.white : "#e53935"
                    tip: page.player.recording ? L.stopRecording : L.recordEllipsis
                    onClicked: page.player.toggleRecording()
                    KeyNavigation.right: pauseButton
                }
                BarButton {
                    id: pauseButton
                    objectName: "live-pause"
                    text: page.player.livePaused ? "\u25B6" : "\u275A\u275A"
                    tip: page.player.livePaused ? L.livePlayerContinue : L.videoControlsPause
                    onClicked: page.player.togglePause()
                    KeyNavigation.left: page.player.recordOffered ? recordButton : null
                    KeyNavigation.right: page.player.restartOffered ? restartButton
                                         : (page.player.archivePlaying ? liveButton : muteButton)
                }
                BarButton {
                    id: restartButton
                    objectName: "liveRestart"
                    visible: page.player.restartOffered
                    text: "\u21BA"
                    tip: L.programmeRestart
                    onClicked: page.player.restartProgramme()
                    KeyNavigation.left: pauseButton
                    KeyNavigation.right: page.player.archivePlaying ? liveButton : muteButton
                }
                BarButton {
                    id: liveButton
                    objectName: "liveBackToLive"
                    visible: page.player.archivePlaying
                    text: "\u25C9"
                    palette.buttonText: "#e53935"
                    tip: L.livePlayerBackToLive
                    // The button goes with the archive: the focus stays in the bar.
                    onClicked: { pauseButton.forceActiveFocus(); page.player.reopen() }
                    KeyNavigation.left: page.player.restartOffered ? restartButton : pauseButton
                    KeyNavigation.right: muteButton
                }
                BarButton {
                    id: muteButton
                    objectName: "liveMute"
                    text: page.player.volume <= 0 ? "\u25C0\u00D7" : (page.player.volume < 50 ? "\u25C0)" : "\u25C0))")
                    tip: page.player.volume > 0 ? L.volumeMute : L.volumeSoundOn
                    onClicked: page.player.toggleMute()
                    KeyNavigation.left: page.player.archivePlaying ? liveButton
                                        : (page.player.restartOffered ? restartButton : pauseButton)
                    KeyNavigation.right: volumeSlider
                }
                Slider {
                    id: volumeSlider
                    objectName: "liveVolume"
                    width: 100
                    from: 0
                    to: 100
                    value: Math.max(0, Math.min(100, page.player.volume))
                    onMoved: page.player.setVolume(value, false)
                    onPressedChanged: if (!pressed) page.player.setVolume(value, true)
                    // Left and Right walk the bar, so a remote reaches full screen, quality and
                    // tracks behind the slider; Up and Down set the volume in steps of 5.
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.left: muteButton
                    KeyNavigation.right: fullScreenButton
                    Keys.onUpPressed: page.player.setVolume(Math.min(100, Math.max(0, page.player.volume) + 5), true)
                    Keys.onDownPressed: page.player.setVolume(Math.max(0, Math.min(100, page.player.volume) - 5), true)
                }
                BarButton {
                    id: fullScreenButton
                    objectName: "liveFullScreen"
                    text: page.fullScreen ? "\u25A3" : "\u25A1"
                    tip: page.fullScreen ? L.fullScreenWindow : L.fullScreenWhole
                    onClicked: page.toggleFullScreen()
                    KeyNavigation.left: volumeSlider
                    KeyNavigation.right: page.player.multiviewOffered ? multiviewButton
                                         : page.player.qualityChipShown ? qualityChip : trackMenu.audioButton
                }
                BarButton {
                    id: multiviewButton
                    objectName: "liveMultiview"
                    visible: page.player.multiviewOffered
                    text: "\u25A6"
                    tip: L.multiviewTitle
                    onClicked: page.player.openMultiview()
                    KeyNavigation.left: fullScreenButton
                    KeyNavigation.right: page.player.qualityChipShown ? qualityChip : trackMenu.audioButton
                }
                BarButton {
                    id: qualityChip
                    objectName: "liveQuality"
                    visible: page.player.qualityChipShown
                    text: (page.player.automationOff ? "\u261A " : "HQ ") + page.player.qualityChip
                    tip: L.livePlayerQuality
                    onClicked: { page.player.showControls(); qualitySheet.open() }
                    KeyNavigation.left: page.player.multiviewOffered ? multiviewButton : fullScreenButton
                    KeyNavigation.right: trackMenu.audioButton
                }
                TrackMenu {
                    id: trackMenu
                    controller: page.player.controller
                }
            }
            Column {
                anchors.left: parent.left
                anchors.right: buttons.left
                anchors.bottom: parent.bottom
                anchors.margins: 16
                spacing: 2
                Text {
                    objectName: "liveNowLine"
                    width: parent.width
                    color: page.player.nextLine.length > 0 || page.player.nowLine !== L.livePlayerNoEpg
                           ? Theme.white : Theme.alpha(Theme.white, 0.7)
                    font.pixelSize: page.player.nowLine === L.livePlayerNoEpg ? 13 : 15
                    font.weight: page.player.nowLine === L.livePlayerNoEpg ? Font.Normal : Font.DemiBold
                    elide: Text.ElideRight
                    text: page.player.nowLine
                }
                Text {
                    objectName: "liveNextLine"
                    width: parent.width
                    color: Theme.alpha(Theme.white, 0.7)
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    text: page.player.nextLine
                    visible: text.length > 0
                }
            }
        }
    }

    // The channel list over the player (Arrow Right); OK zaps to the chosen channel.
    Popup {
        id: channelList
        objectName: "liveChannelList"
        x: page.rightToLeft ? 0 : page.width - width
        y: 0
        width: Math.min(420, page.width * 0.4)
        height: page.height
        modal: true
        focus: true
        background: Rectangle { color: Theme.alpha(Theme.black, 0.85) }
        onOpened: { list.currentIndex = page.player.index; list.positionViewAtIndex(list.currentIndex, ListView.Center) }
        onClosed: videoFocus.forceActiveFocus()
        contentItem: Column {
            spacing: 8
            Text {
                text: L.livePlayerChannels
                color: Theme.white
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            ListView {
                id: list
                objectName: "liveChannelListView"
                width: parent.width
                height: channelList.height - 60
                clip: true
                model: page.player.channelNames
                focus: true
                keyNavigationWraps: true
                highlightMoveDuration: 0
                Keys.onPressed: (event) => {
                    if (ActivateKeys.isActivate(event.key)) {
                        page.player.zapTo(currentIndex)
                        channelList.close()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back
                               || event.key === (page.rightToLeft ? Qt.Key_Right : Qt.Key_Left)) {
                        channelList.close()
                        event.accepted = true
                    }
                }
                delegate: Rectangle {
                    objectName: "liveChannelRow-" + index
                    required property int index
                    required property string modelData
                    width: ListView.view.width
                    height: 44
                    radius: 8
                    color: ListView.isCurrentItem ? Theme.alpha(Theme.white, 0.2) : "transparent"
                    border.width: ListView.isCurrentItem ? 2 : 0
                    border.color: Theme.white
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        width: parent.width - 24
                        elide: Text.ElideRight
                        color: Theme.white
                        font.pixelSize: 16
                        text: (index + 1) + "  " + modelData
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { page.player.zapTo(index); channelList.close() }
                    }
                }
            }
        }
    }

    // The quality sheet: the variants of the channel, best first; a pick holds the choice, a
    // tick says whether the automation may move to that variant by itself.
    Popup {
        id: qualitySheet
        objectName: "liveQualitySheet"
        readonly property bool anyTicked: {
            const rows = page.player.variantRows
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].allowed)
                    return true
            return false
        }
        x: (page.width - width) / 2
        y: page.height - height
        width: Math.min(560, page.width)
        height: Math.min(page.height * 0.7, sheetColumn.implicitHeight + topPadding + bottomPadding)
        padding: 16
        modal: true
        focus: true
        background: Rectangle { color: Theme.alpha(Theme.black, 0.9); radius: 12 }
        onAboutToShow: variantList.wantedRow = Math.max(0, variantList.currentIndex)
        onClosed: videoFocus.forceActiveFocus()
        contentItem: Column {
            id: sheetColumn
            spacing: 10
            Row {
                spacing: 12
                width: parent.width
                Text {
                    objectName: "liveQualityHeadIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qualitySheet.anyTicked ? "HQ" : "\u270B"
                    color: Theme.white
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
                Column {
                    width: parent.width - 60
                    Text {
                        text: L.chooseQuality
                        color: Theme.white
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "liveQualityHeadText"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: qualitySheet.anyTicked ? L.qualitySheetTicked : L.qualitySheetNoneTicked
                        color: Theme.alpha(Theme.white, 0.75)
                        font.pixelSize: 14
                    }
                }
            }
            ListView {
                id: variantList
                width: parent.width
                height: Math.min(contentHeight, page.height * 0.7 - 160)
                clip: true
                model: page.player.variantRows
                focus: true
                // A tick is stored first and rebuilds the rows when the store answers, which
                // resets the list's current row. The row the user went to last keeps the focus,
                // even when the remote moved on before the answer came, and a tick given before
                // the answer counts for the next press on that row.
                property int wantedRow: 0
                property var pendingTicks: ({})
                onModelChanged: {
                    pendingTicks = ({})
                    currentIndex = Math.max(0, Math.min(wantedRow, count - 1))
                }
                function goTo(row) {
                    wantedRow = Math.max(0, Math.min(row, count - 1))
                    currentIndex = wantedRow
                }
                function currentAllowed() {
                    return currentIndex in pendingTicks ? pendingTicks[currentIndex] : currentItem.modelData.allowed
                }
                function tick(row, ticked) {
                    wantedRow = row
                    pendingTicks[row] = ticked
                    page.player.onVariantTicked(row, ticked)
                }
                Keys.onUpPressed: goTo(currentIndex - 1)
                Keys.onDownPressed: goTo(currentIndex + 1)
                Keys.onReturnPressed: { page.player.pickVariant(currentIndex); qualitySheet.close() }
                Keys.onEnterPressed: { page.player.pickVariant(currentIndex); qualitySheet.close() }
                // Space ticks or unticks the row: whether the automation may switch to it.
                Keys.onSpacePressed: if (currentItem) tick(currentIndex, !currentAllowed())
                delegate: Rectangle {
                    required property int index
                    required property var modelData
                    width: ListView.view.width
                    height: 56
                    radius: 8
                    color: ListView.isCurrentItem || modelData.current ? Theme.alpha(Theme.white, ListView.isCurrentItem ? 0.2 : 0.1) : "transparent"
                    Text {
                        id: variantBadge
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        width: 52
                        color: modelData.allowed ? Theme.white : Theme.alpha(Theme.white, 0.5)
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        text: modelData.label
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: variantBadge.right
                        anchors.right: playMark.left
                        anchors.rightMargin: 8
                        Text {
                            width: parent.width
                            elide: Text.ElideRight
                            color: modelData.allowed ? Theme.white : Theme.alpha(Theme.white, 0.5)
                            font.pixelSize: 16
                            text: modelData.name
                        }
                        Text {
                            objectName: "liveVariantMeasurement-" + index
                            width: parent.width
                            elide: Text.ElideRight
                            color: Theme.alpha(Theme.white, 0.6)
                            font.pixelSize: 12
                            text: modelData.measurement !== "" ? modelData.measurement : L.qualityNotMeasuredYet
                        }
                    }
                    Text {
                        id: playMark
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: variantTick.left
                        anchors.rightMargin: 8
                        width: 20
                        color: Theme.white
                        font.pixelSize: 16
                        text: modelData.current ? "\u25B6" : ""
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { page.player.pickVariant(index); qualitySheet.close() }
                    }
                    CheckBox {
                        id: variantTick
                        objectName: "liveVariantTick-" + index
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 4
                        focusPolicy: Qt.NoFocus
                        checked: modelData.allowed
                        onToggled: variantList.tick(index, checked)
                    }
                }
            }
            Text {
                objectName: "liveQualityNote"
                width: parent.width
                wrapMode: Text.WordWrap
                text: L.qualitySheetNote
                color: Theme.alpha(Theme.white, 0.6)
                font.pixelSize: 12
            }
        }
    }

    // While a recording from this page runs: its size so far.
    Rectangle {
        objectName: "liveRecordingBadge"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: badgeText.implicitWidth + 20
        height: 30
        radius: 6
        color: "#c62828"
        visible: page.player.recording
        Text {
            id: badgeText
            anchors.centerIn: parent
            color: Theme.white
            font.pixelSize: 14
            font.weight: Font.DemiBold
            text: page.player.recordingBadge
        }
    }

    // The record dialog: the programme that runs, then fixed lengths.
    Popup {
        id: recordSheet
        objectName: "liveRecordSheet"
        x: (page.width - width) / 2
        y: (page.height - height) / 2
        width: Math.min(480, page.width)
        height: Math.min(page.height * 0.8, 70 + recordList.count * 56)
        modal: true
        focus: true
        background: Rectangle { color: Theme.alpha(Theme.black, 0.92); radius: 12 }
        onOpened: recordList.forceActiveFocus()
        onClosed: videoFocus.forceActiveFocus()
        contentItem: Column {
            spacing: 8
            Text {
                objectName: "liveRecordHeading"
                width: parent.width
                text: "\u25CF  " + page.player.recordHeading
                color: Theme.white
                elide: Text.ElideRight
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Rectangle { width: parent.width; height: 1; color: Theme.alpha(Theme.white, 0.3) }
            ListView {
                id: recordList
                objectName: "liveRecordChoices"
                width: parent.width
                height: recordSheet.height - 60
                model: page.player.recordChoices
                focus: true
                function choose(row) { recordSheet.close(); page.player.chooseRecording(row) }
                Keys.onReturnPressed: choose(currentIndex)
                Keys.onEnterPressed: choose(currentIndex)
                delegate: Rectangle {
                    required property int index
                    required property var modelData
                    width: ListView.view.width
                    height: 52
                    radius: 8
                    color: ListView.isCurrentItem ? Theme.alpha(Theme.white, 0.2) : "transparent"
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        width: parent.width - 24
                        Text {
                            width: parent.width
                            color: Theme.white
                            font.pixelSize: 16
                            elide: Text.ElideRight
                            text: (modelData.programme ? "\uD83D\uDCFA  " : "\u23F1  ") + modelData.label
                        }
                        Text {
                            visible: modelData.detail.length > 0
                            color: Theme.alpha(Theme.white, 0.7)
                            font.pixelSize: 13
                            text: modelData.detail
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: recordList.choose(index)
                    }
                }
            }
        }
    }

    // Stopping a recording that ran under a minute: delete it, or keep it.
    Dialog {
        id: shortRecording
        objectName: "liveShortRecording"
        anchors.centerIn: parent
        modal: true
        title: L.recordingTooShort
        onOpened: deleteShort.forceActiveFocus()
        onClosed: videoFocus.forceActiveFocus()
        contentItem: Text {
            text: L.deleteOrKeepRecording
            color: Theme.white
            font.pixelSize: 15
        }
        footer: Row {
            spacing: 8
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: deleteShort
                objectName: "liveShortDelete"
                text: L.delete_
                highlighted: true
                onClicked: { shortRecording.close(); page.player.answerShortRecording(true) }
                KeyNavigation.left: keepShort
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                id: keepShort
                objectName: "liveShortKeep"
                text: L.keep
                flat: true
                onClicked: { shortRecording.close(); page.player.answerShortRecording(false) }
                KeyNavigation.right: deleteShort
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }

    // Short messages at the foot of the page.
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 140
        width: toastText.implicitWidth + 32
        height: 40
        radius: 8
        color: Theme.alpha(Theme.black, 0.8)
        visible: page.player.toast.length > 0
        Text {
            id: toastText
            anchors.centerIn: parent
            color: Theme.white
            text: page.player.toast
        }
    }
}
