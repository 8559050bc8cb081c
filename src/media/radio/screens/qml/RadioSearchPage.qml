import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Radio

// "Add station": quick filters on the left, the name search and the directory's result on
// the right; a result row adds its station, the header takes over the whole result.
FocusScope {
    id: page
    objectName: "radioSearchPage"
    required property RadioSearchState search

    Component.onCompleted: {
        search.runSearch()
        Qt.callLater(() => { if (!FocusRegistry.focusContent("radio-add")) field.forceActiveFocus() })
    }
    Component.onDestruction: search.dispose()

    Connections {
        target: page.search
        function onNotice(text, ms) { notice.show(text, ms) }
        function onClearField() { field.text = "" }
    }

    Rectangle { anchors.fill: parent; color: Theme.background }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)
            event.accepted = page.search.leave()
    }

    Item {
        id: appBar
        width: parent.width; height: 52
        Text {
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: L.addStation
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
    }

    Row {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom

        CategoryBar {
            id: filterBar
            section: "radio-add"
            showAll: false
            barWidth: 230
            height: body.height
            categories: page.search.filters
            selectedId: page.search.filterId
            listedCount: page.search.count
            Connections {
                target: filterBar.logic
                function onSelect(id) { page.search.chooseFilter(id) }
            }
        }
        Rectangle { width: 1; height: body.height; color: Theme.divider }

        ContentFocusScope {
            id: content
            key: "radio-add"
            width: body.width - filterBar.width - 1
            height: body.height
            // Left from the content's left edge goes to the quick filters.
            Keys.onPressed: (event) => {
                if (FocusEnvironment.mirrorArrowKey(event.key) === Qt.Key_Left)
                    event.accepted = FocusRegistry.focusCategories("radio-add")
            }

            TvTextField {
                id: field
                objectName: "radio-search-field"
                x: 12; y: 8
                width: content.width - 24
                placeholderText: "⌕  " + L.searchWholeDirectory
                cornerRadius: 4
                focus: true
                onEdited: (text) => page.search.textEdited(text)
                Keys.onDownPressed: (event) => {
                    if (list.count > 0) { takeOver.forceActiveFocus(); event.accepted = true }
                }
            }

            Item {
                id: resultArea
                anchors.top: field.bottom; anchors.topMargin: 8
                width: content.width
                anchors.bottom: parent.bottom

                BusyIndicator {
                    objectName: "radioSearchBusy"
                    anchors.centerIn: parent
                    visible: page.search.state === RadioSearchState.Loading
                    running: visible
                }
                Column {
                    objectName: "radioSearchError"
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 16
                    visible: page.search.state === RadioSearchState.Failed
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: L.radioDirectoryUnreachable(page.search.errorText)
                        color: Theme.textColor
                        font.pixelSize: 16
                    }
                    Button {
                        objectName: "radioSearchRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L.retry
                        onClicked: page.search.runSearch()
                        Keys.onReturnPressed: clicked()
                    }
                }
                Text {
                    objectName: "radioSearchEmpty"
                    anchors.centerIn: parent
                    visible: page.search.state === RadioSearchState.Empty
                    text: L.noStationsFound
                    color: Theme.textQuiet
                    font.pixelSize: 15
                }

                Item {
                    id: header
                    visible: page.search.state === RadioSearchState.Ready
                    width: parent.width; height: 44
                    Text {
                        objectName: "radioSearchCount"
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: L.stationCount(page.search.count)
                        color: Theme.textQuiet
                        font.pixelSize: 14
                    }
                    Button {
                        id: takeOver
                        objectName: "radioTakeOverAll"
                        anchors.right: parent.right; anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: "≡+  " + L.takeOverAll
                        onClicked: takeOverDialog.open()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        Keys.onUpPressed: (event) => { field.forceActiveFocus(); event.accepted = true }
                        Keys.onDownPressed: (event) => {
                            const row = list.itemAtIndex(0)
                            if (row) { row.tile.forceActiveFocus(); event.accepted = true }
                        }
                    }
                }
                FocusHighlightScope {
                    anchors.top: header.bottom
                    width: parent.width
                    anchors.bottom: parent.bottom
                    visible: header.visible
                    controller: list
                    ArrowNavigator {
                        anchors.fill: parent
                        controller: list
                        Keys.onUpPressed: (event) => {
                            if (list.currentIndex <= 0 || (list.itemAtIndex(0) && list.itemAtIndex(0).tile.activeFocus)) {
                                takeOver.forceActiveFocus(); event.accepted = true
                            }
                        }
                        ListView {
                            id: list
                            objectName: "radioSearchList"
                            anchors.fill: parent
                            clip: true
                            spacing: 4
                            keyNavigationEnabled: false
                            boundsBehavior: Flickable.StopAtBounds
                            model: page.search.rows
                            delegate: StationRow {
                                mode: "search"
                                onChosen: (index) => page.search.add(index)
                            }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: takeOverDialog
        objectName: "radioTakeOverDialog"
        anchors.centerIn: parent
        width: Math.min(560, page.width - 48)
        modal: true
        title: L.takeOverStationsQuestion(page.search.count)
        onOpened: confirm.forceActiveFocus()
        onClosed: takeOver.forceActiveFocus()
        contentItem: Text {
            text: L.takeOverNoDuplicates
            wrapMode: Text.WordWrap
            color: Theme.textColor
            font.pixelSize: 15
        }
        footer: Row {
            spacing: 12
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: confirm
                objectName: "radioTakeOverConfirm"
                text: L.takeOver
                highlighted: true
                onClicked: { takeOverDialog.close(); page.search.takeOverAll() }
                Keys.onReturnPressed: clicked()
                KeyNavigation.left: cancel
            }
            Button {
                id: cancel
                objectName: "radioTakeOverCancel"
                text: L.cancel
                flat: true
                onClicked: takeOverDialog.close()
                Keys.onReturnPressed: clicked()
                KeyNavigation.right: confirm
            }
        }
    }

    RadioNotice { id: notice }
}
