import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Live

// The TV guide: channel names on the left, the programme area (hour ruler, one row per
// channel, the now line) scrolling under them. Time runs left to right in every language.
FocusScope {
    id: page
    objectName: "tvGuidePage"
    required property TvGuide guide
    readonly property int rowHeight: 56
    readonly property int rulerHeight: 30
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Component.onDestruction: guide.pageClosed()
    Keys.onEscapePressed: (event) => { guide.leave(); event.accepted = true }
    Keys.onBackPressed: (event) => { guide.leave(); event.accepted = true }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Connections {
        target: page.guide
        function onFocusMoved(spanStart, spanEnd) {
            rows.positionViewAtIndex(page.guide.focusRow, ListView.Contain)
            timeArea.contentX = page.guide.scrollFor(timeArea.contentX, timeArea.width, spanStart, spanEnd)
        }
        function onJumpRequested(row, x) {
            rows.contentY = Math.max(0, Math.min(row * page.rowHeight, rows.contentHeight - rows.height))
            scrollAnimation.to = Math.max(0, Math.min(x, timeArea.contentWidth - timeArea.width))
            scrollAnimation.restart()
        }
        function onSheetChanged() {
            if (page.guide.sheetOpen) sheet.open()
            else sheet.close()
        }
    }
    Connections {
        target: page.guide.search
        function onChanged() {
            const stage = page.guide.search.stage
            if (stage === ProgrammeSearch.Asking && !queryDialog.visible) queryDialog.open()
            if (stage === ProgrammeSearch.Searching) progressDialog.open(); else progressDialog.close()
            if (stage === ProgrammeSearch.Results) resultsSheet.open(); else resultsSheet.close()
        }
    }
    NumberAnimation {
        id: scrollAnimation
        target: timeArea; property: "contentX"; duration: 400
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
    }

    // The app bar.
    Item {
        id: appBar
        width: parent.width; height: 52
        Text {
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: L.tvGuide
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Rectangle {
            id: searchButton
            objectName: "guide-search"
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            border.width: activeFocus ? 2 : 0
            border.color: Theme.focusOutline
            ToolTip.visible: searchMouse.containsMouse || activeFocus
            ToolTip.text: L.guideSearchProgramme
            Text { anchors.centerIn: parent; text: "⌕"; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 24 }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.guide.search.ask(); event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    grid.forceActiveFocus(); event.accepted = true
                }
            }
            MouseArea { id: searchMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.guide.search.ask() }
        }
    }

    // Keys on the grid move the guide's focus; the views follow it.
    Item {
        id: grid
        objectName: "guide-grid"
        focus: true
        Keys.onPressed: (event) => {
            if (page.guide.onKey(event.key, event.isAutoRepeat))
                event.accepted = true
            else if (event.key === Qt.Key_Up) {
                searchButton.forceActiveFocus(); event.accepted = true
            }
        }
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom

        // The channel column follows the rows; the user cannot scroll it.
        ListView {
            id: channelColumn
            objectName: "guide-channels"
            x: 0; y: page.rulerHeight
            width: 150; height: body.height - page.rulerHeight
            clip: true
            interactive: false
            model: page.guide.channels
            contentY: rows.contentY
            delegate: Item {
                required property int index
                required property string name
                required property string logo
                width: 150; height: page.rowHeight
                Item {
                    id: logoBox
                    x: 8; width: 30; height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    SizedImage {
                        id: logoImage
                        anchors.fill: parent
                        url: logo
                        cacheWidth: 64
                        visible: status === Image.Ready
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !logoImage.visible
                        text: "📺"
                        color: Theme.textQuiet
                        font.pixelSize: 20
                    }
                }
                Text {
                    anchors.left: logoBox.right; anchors.leftMargin: 8
                    anchors.right: parent.right; anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: name
                    color: Theme.textColor
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
            }
        }
        Rectangle { x: 150; width: 1; height: body.height; color: Theme.divider }

        Flickable {
            id: timeArea
            objectName: "guide-time"
            x: 151; width: body.width - 151; height: body.height
            contentWidth: page.guide.areaWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            property bool placed: false
            onWidthChanged: if (!placed && width > 0) { placed = true; contentX = page.guide.firstScroll(width) }

            Repeater {
                model: page.guide.hourSlots
                Text {
                    required property var modelData
                    x: modelData.x + 4; y: 8
                    text: modelData.label
                    color: Theme.textQuiet
                    font.pixelSize: 12
                }
            }

            ListView {
                id: rows
                objectName: "guide-rows"
                y: page.rulerHeight
                width: page.guide.areaWidth
                height: timeArea.height - page.rulerHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                model: page.guide.channels
                delegate: Item {
                    id: rowItem
                    required property int index
                    width: page.guide.areaWidth; height: page.rowHeight
                    property int rowState: TvGuide.Unasked
                    property var cells: []
                    function refresh() { rowState = page.guide.rowState(index); cells = page.guide.cellsOf(index) }
                    Component.onCompleted: { page.guide.ask(index); refresh() }
                    Connections {
                        target: page.guide
                        function onRowChanged(row) { if (row === rowItem.index) rowItem.refresh() }
                    }
                    Rectangle {
                        visible: rowItem.rowState === TvGuide.Loading || rowItem.rowState === TvGuide.Unasked
                        anchors.fill: parent; anchors.margins: 4
                        radius: 6
                        color: Theme.surfaceContainerLow
                        Text {
                            x: timeArea.contentX + 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.guideRowLoading
                            color: Theme.textQuiet
                            font.pixelSize: 12
                        }
                    }
                    Text {
                        objectName: "guide-row-empty"
                        visible: rowItem.rowState === TvGuide.Empty
                        x: timeArea.contentX + (timeArea.width - width) / 2
                        anchors.verticalCenter: parent.verticalCenter
                        text: L.livePlayerNoEpg
                        color: Theme.textQuiet
                        font.pixelSize: 12
                    }
                    Repeater {
                        model: rowItem.cells
                        Rectangle {
                            required property var modelData
                            required property int index
                            x: modelData.x + 1; y: 4
                            width: modelData.width - 2; height: page.rowHeight - 8
                            radius: 6
                            color: modelData.running ? Theme.listSelectedBackground : Theme.surfaceContainerHigh
                            clip: true
                            Column {
                                x: 8; width: parent.width - 16
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    width: parent.width
                                    text: modelData.title
                                    color: Theme.textColor
                                    font.pixelSize: 13; font.weight: 600
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Text {
                                    width: parent.width
                                    text: modelData.timeRange
                                    color: Theme.textQuiet
                                    font.pointSize: 10
                                    elide: Text.ElideRight
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: { grid.forceActiveFocus(); page.guide.activate(rowItem.index, index) }
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
                }

                // The focus frame over the focused cell (over the visible part of a row without one).
                Rectangle {
                    objectName: "guide-focus"
                    parent: rows.contentItem
                    z: 10
                    visible: grid.activeFocus && page.guide.rowCount > 0
                    y: page.guide.focusRow * page.rowHeight + 2
                    x: page.guide.focusWidth > 0 ? page.guide.focusX : timeArea.contentX + 2
                    width: page.guide.focusWidth > 0 ? page.guide.focusWidth : timeArea.width - 4
                    height: page.rowHeight - 4
                    radius: 8
                    color: Theme.frameFill
                    border.width: 3
                    border.color: Theme.frameInner
                }
            }

            // The now line, at the moment the page was built.
            Rectangle {
                objectName: "guide-now"
                x: page.guide.nowX - 1
                width: 2; height: timeArea.height
                color: Theme.error
                z: 20
            }
        }
    }

    // The message bar.
    Rectangle {
        objectName: "guide-message"
        visible: page.guide.message.length > 0
        anchors.bottom: parent.bottom; anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(page.width - 48, messageText.implicitWidth + 32)
        height: messageText.implicitHeight + 24
        radius: 8
        color: Theme.snackBackground
        border.color: Theme.snackOutline
        z: 50
        Text {
            id: messageText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 80)
            text: page.guide.message
            color: Theme.textColor
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
    }

    // The programme sheet from the bottom edge.
    Popup {
        id: sheet
        objectName: "guide-sheet"
        modal: true
        parent: Overlay.overlay
        width: page.width
        height: Math.min(page.height * 0.8, sheetColumn.implicitHeight + topPadding + bottomPadding)
        x: 0
        y: page.height - height
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.dialogBackground; border.color: Theme.dialogOutline; radius: 12 }
        onOpened: playButton.forceActiveFocus()
        onClosed: { page.guide.closeSheet(); grid.forceActiveFocus() }
        contentItem: Column {
            id: sheetColumn
            spacing: 10
            Text {
                width: sheet.availableWidth
                text: page.guide.sheetTitle
                color: Theme.textColor
                font.pixelSize: 22; font.weight: 600
                wrapMode: Text.Wrap
            }
            Text {
                width: sheet.availableWidth
                text: page.guide.sheetLine
                color: Theme.textQuiet
                font.pixelSize: 13
            }
            ScrollView {
                visible: page.guide.sheetDescription.length > 0
                width: sheet.availableWidth
                height: Math.min(220, description.implicitHeight)
                Text {
                    id: description
                    width: sheet.availableWidth
                    text: page.guide.sheetDescription
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                }
            }
            Flow {
                width: sheet.availableWidth
                spacing: 12
                Button {
                    id: playButton
                    objectName: "guide-play"
                    text: "▶  " + L.guideWatchChannel
                    highlighted: true
                    onClicked: page.guide.play()
                    Keys.onReturnPressed: page.guide.play()
                    Keys.onEnterPressed: page.guide.play()
                    KeyNavigation.right: recordButton.visible ? recordButton : null
                }
                Button {
                    id: recordButton
                    objectName: "guide-record"
                    visible: page.guide.recordShown
                    text: page.guide.recordText
                    contentItem: Row {
                        spacing: 8
                        Rectangle { width: 18; height: 18; radius: 9; color: Theme.error; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: recordButton.text; color: recordButton.palette.buttonText; font: recordButton.font; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: page.guide.record()
                    Keys.onReturnPressed: page.guide.record()
                    Keys.onEnterPressed: page.guide.record()
                    KeyNavigation.left: playButton
                }
            }
        }
    }

    // The search: the query dialog, the progress dialog and the results sheet.
    Dialog {
        id: queryDialog
        objectName: "guide-query"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(520, page.width - 48)
        modal: true
        title: L.guideSearchProgramme
        property bool answered: false
        background: Rectangle { color: Theme.dialogBackground; border.color: Theme.dialogOutline; radius: 12 }
        palette.windowText: Theme.textColor
        palette.window: Theme.dialogBackground
        onOpened: {
            answered = false
            queryField.text = ""
            // In TV mode OK on the field brings the on-screen keyboard.
            if (FocusEnvironment.tvMode) queryField.forceActiveFocus(); else queryField.startEditing()
        }
        onClosed: {
            if (!answered) page.guide.search.submit("")
            if (page.guide.search.stage === ProgrammeSearch.Idle) grid.forceActiveFocus()
        }
        function answer(text) { answered = true; page.guide.search.submit(text); close() }
        contentItem: TvTextField {
            id: queryField
            objectName: "guide-query-field"
            placeholderText: L.guideSearchHint
            handlesSubmit: true
            inputAction: "search"
            onSubmitted: (text) => queryDialog.answer(text)
            Keys.onDownPressed: (event) => { confirmButton.forceActiveFocus(); event.accepted = true }
        }
        footer: Row {
            spacing: 12
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: confirmButton
                objectName: "guide-query-confirm"
                text: L.guideSearchConfirm
                highlighted: true
                onClicked: queryDialog.answer(queryField.text)
                Keys.onReturnPressed: queryDialog.answer(queryField.text)
                KeyNavigation.left: cancelQuery
                KeyNavigation.up: queryField
            }
            Button {
                id: cancelQuery
                text: L.cancel
                flat: true
                onClicked: queryDialog.close()
                Keys.onReturnPressed: queryDialog.close()
                KeyNavigation.right: confirmButton
                KeyNavigation.up: queryField
            }
        }
    }

    Dialog {
        id: progressDialog
        objectName: "guide-progress"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        onOpened: cancelSearch.forceActiveFocus()
        background: Rectangle { color: Theme.dialogBackground; border.color: Theme.dialogOutline; radius: 12 }
        palette.windowText: Theme.textColor
        palette.window: Theme.dialogBackground
        onClosed: if (page.guide.search.stage === ProgrammeSearch.Idle) grid.forceActiveFocus()
        contentItem: Row {
            spacing: 16
            BusyIndicator { running: progressDialog.visible; width: 36; height: 36 }
            Text {
                objectName: "guide-progress-text"
                anchors.verticalCenter: parent.verticalCenter
                text: page.guide.search.progressText
                color: Theme.textColor
                font.pixelSize: 15
            }
        }
        footer: Row {
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: cancelSearch
                objectName: "guide-progress-cancel"
                text: L.cancel
                flat: true
                onClicked: page.guide.search.cancel()
                Keys.onReturnPressed: page.guide.search.cancel()
            }
        }
    }

    Popup {
        id: resultsSheet
        objectName: "guide-results"
        modal: true
        parent: Overlay.overlay
        width: page.width
        height: Math.min(page.height * 0.7, resultsColumn.implicitHeight + 40)
        y: page.height - height
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.dialogBackground; border.color: Theme.dialogOutline; radius: 12 }
        function focusFirst() {
            if (resultList.count > 0) { resultList.currentIndex = 0; resultList.forceActiveFocus() }
            else resultsNote.forceActiveFocus()
        }
        // After the list took the new results.
        onOpened: Qt.callLater(focusFirst)
        onClosed: { page.guide.search.closeResults(); if (!page.guide.sheetOpen) grid.forceActiveFocus() }
        contentItem: Column {
            id: resultsColumn
            spacing: 8
            Text {
                id: resultsNote
                objectName: "guide-results-note"
                width: resultsSheet.availableWidth
                visible: resultList.count === 0 || page.guide.search.incomplete
                text: page.guide.search.emptyText
                color: resultList.count === 0 ? Theme.textColor : Theme.warning
                wrapMode: Text.Wrap
                font.pixelSize: 15
            }
            ListView {
                id: resultList
                objectName: "guide-result-list"
                width: resultsSheet.availableWidth
                height: Math.min(contentHeight, page.height * 0.7 - 80)
                clip: true
                model: page.guide.search.results
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: true
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "guide-result-" + index
                    width: resultList.width; height: 52
                    radius: 8
                    color: activeFocus ? Theme.focusOverlay : "transparent"
                    border.width: activeFocus ? 2 : 0
                    border.color: Theme.focusOutline
                    Text { id: tvIcon; x: 8; anchors.verticalCenter: parent.verticalCenter; text: "📺"; font.pixelSize: 18; color: Theme.textQuiet }
                    Column {
                        anchors.left: tvIcon.right; anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; text: modelData.title; color: Theme.textColor; font.pixelSize: 14; elide: Text.ElideRight }
                        Text { width: parent.width; text: modelData.line; color: Theme.textQuiet; font.pixelSize: 12; elide: Text.ElideRight }
                    }
                    MouseArea { anchors.fill: parent; onClicked: page.guide.search.choose(index) }
                }
                Keys.onReturnPressed: page.guide.search.choose(currentIndex)
                Keys.onEnterPressed: page.guide.search.choose(currentIndex)
            }
        }
    }
}
