import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Search

// The search section: the query field, then either the start view with the genre buttons or
// the areas' hits as they come in, under the genre chips.
Rectangle {
    id: page
    objectName: "searchPage"
    color: Theme.background
    property SearchScreenPorts services: null
    property SearchResultsPageState screen: null
    onServicesChanged: if (services && !screen) {
        screen = services.makeScreen(page)
        screen.sectionShown(ShellStatus.shownSection === Section.Search)
    }

    Connections {
        target: ShellStatus
        function onShownSectionChanged() { if (page.screen) page.screen.sectionShown(ShellStatus.shownSection === Section.Search) }
    }
    Component.onCompleted: FocusRegistry.registerToolbarNode("search", refreshButton)
    Component.onDestruction: {
        FocusRegistry.unregisterToolbarNode("search", refreshButton)
        FocusRegistry.unregisterTopRowNode("search", field)
    }

    function ok(event) {
        return !event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)
    }

    Item {
        id: appBar
        width: parent.width; height: 52
        Text {
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: L.sectionSearch
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Rectangle {
            id: refreshButton
            objectName: "search-appbar"
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            readonly property bool enabledNow: page.screen !== null && page.screen.canRefresh
            activeFocusOnTab: true
            opacity: enabledNow ? 1 : 0.4
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: refreshMouse.containsMouse || activeFocus
            ToolTip.text: L.searchAgain
            Text { anchors.centerIn: parent; text: "↻"; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 22 }
            Keys.onPressed: (event) => {
                if (page.ok(event)) { if (refreshButton.enabledNow) page.screen.refresh(); event.accepted = true }
                else if (event.key === Qt.Key_Down && !event.isAutoRepeat) { field.forceActiveFocus(); event.accepted = true }
            }
            MouseArea { id: refreshMouse; anchors.fill: parent; hoverEnabled: true; enabled: refreshButton.enabledNow; onClicked: page.screen.refresh() }
        }
    }

    ToolbarEscape {
        id: body
        sectionKey: "search"
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom

        TvTextField {
            id: field
            objectName: "search-field"
            x: 12; y: 8
            width: body.width - 24 - (clearButton.visible ? clearButton.width + 8 : 0)
            placeholderText: "🔍  " + L.searchAllHint
            handlesSubmit: true
            onEdited: (text) => page.screen.textChanged(text)
            onSubmitted: (text) => page.screen.submit(text)
            Component.onCompleted: FocusRegistry.registerTopRowNode("search", field)
            Keys.onDownPressed: (event) => { event.accepted = FocusRegistry.focusContent("search") }
        }
        Rectangle {
            id: clearButton
            objectName: "search-clear"
            visible: field.text !== ""
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: field.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: clearMouse.containsMouse || activeFocus
            ToolTip.text: L.cancelSearch
            Text { anchors.centerIn: parent; text: "✕"; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 18 }
            function clear() { field.text = ""; page.screen.textChanged(""); field.forceActiveFocus() }
            Keys.onPressed: (event) => { if (page.ok(event)) { clearButton.clear(); event.accepted = true } }
            MouseArea { id: clearMouse; anchors.fill: parent; hoverEnabled: true; onClicked: clearButton.clear() }
        }

        Text {
            objectName: "search-nothing"
            anchors.centerIn: contentScope
            width: contentScope.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: text !== ""
            text: page.screen ? page.screen.nothingFoundText : ""
            color: Theme.textQuiet
            font.pixelSize: 16
        }

        ContentFocusScope {
            id: contentScope
            key: "search"
            anchors.top: field.bottom; anchors.topMargin: 8
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            FocusHighlightScope {
                anchors.fill: parent
                controller: flick
                ArrowNavigator {
                    anchors.fill: parent
                    controller: flick
                    escapeUp: true
                    Flickable {
                        id: flick
                        anchors.fill: parent
                        clip: true
                        contentHeight: column.height + 24
                        boundsBehavior: Flickable.StopAtBounds
                        Column {
                            id: column
                            x: 12
                            width: flick.width - 24
                            spacing: 6

                            // --- the start view ---
                            Column {
                                width: parent.width
                                spacing: 10
                                visible: page.screen !== null && page.screen.startView
                                Text {
                                    objectName: "search-start-text"
                                    width: parent.width
                                    topPadding: 12
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.WordWrap
                                    text: page.screen ? page.screen.startText : ""
                                    color: Theme.textQuiet
                                    font.pixelSize: 15
                                }
                                Row {
                                    spacing: 8
                                    Text { text: "▦"; color: Theme.primary; font.family: "DejaVu Sans"; font.pixelSize: 20 }
                                    Text { text: L.genres; color: Theme.textColor; font.pixelSize: 16; font.weight: 700 }
                                }
                                ProgressBar {
                                    width: parent.width
                                    height: 4
                                    indeterminate: true
                                    visible: page.screen !== null && page.screen.genreIndexBuilding
                                }
                                Text {
                                    objectName: "search-coverage"
                                    width: parent.width
                                    wrapMode: Text.WordWrap
                                    visible: text !== "" && page.screen !== null && !page.screen.genreIndexBuilding
                                    text: page.screen ? page.screen.coverageText : ""
                                    color: Theme.textQuiet
                                    font.pixelSize: 13
                                }
                                Flow {
                                    width: parent.width
                                    spacing: 8
                                    Repeater {
                                        model: page.screen && page.screen.startView ? page.screen.genreButtons : []
                                        delegate: TvFocusable {
                                            id: genreFrame
                                            required property var modelData
                                            borderRadius: 18
                                            padding: 0
                                            scrollIntoView: true
                                            width: genreButton.implicitWidth + 2 * inset
                                            height: genreButton.implicitHeight + 2 * inset
                                            Button {
                                                id: genreButton
                                                objectName: "genre-" + genreFrame.modelData.index
                                                text: genreFrame.modelData.label
                                                focusPolicy: Qt.StrongFocus
                                                onClicked: page.screen.openGenre(genreFrame.modelData.index)
                                                Keys.onPressed: (event) => { if (page.ok(event)) { clicked(); event.accepted = true } }
                                            }
                                        }
                                    }
                                }
                                Text {
                                    objectName: "search-no-genres"
                                    width: parent.width
                                    wrapMode: Text.WordWrap
                                    visible: page.screen !== null && !page.screen.genreIndexBuilding && page.screen.genreButtons.length === 0
                                    text: L.noGenresKnown
                                    color: Theme.textQuiet
                                    font.pixelSize: 13
                                }
                            }

                            // --- the results ---
                            ListView {
                                id: chipRow
                                objectName: "search-chips"
                                width: parent.width
                                height: 52
                                visible: count > 0
                                orientation: ListView.Horizontal
                                spacing: 8
                                clip: true
                                model: page.screen ? page.screen.chips : []
                                // Choosing a chip rebuilds the row: the focus goes back to that chip.
                                function choose(key) {
                                    page.screen.chooseChip(key)
                                    Qt.callLater(() => {
                                        const chip = chipRow.findChip(chipRow.contentItem, "chip-" + key)
                                        if (chip) chip.forceActiveFocus()
                                    })
                                }
                                function findChip(item, name) {
                                    for (let i = 0; i < item.children.length; ++i) {
                                        const c = item.children[i]
                                        if (c.objectName === name) return c
                                        const inner = chipRow.findChip(c, name)
                                        if (inner) return inner
                                    }
                                    return null
                                }
                                delegate: TvFocusable {
                                    id: chipFrame
                                    required property var modelData
                                    borderRadius: 18
                                    padding: 0
                                    scrollIntoView: true
                                    width: chip.width + 2 * inset
                                    height: 44
                                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                                    Rectangle {
                                        id: chip
                                        objectName: "chip-" + chipFrame.modelData.key
                                        width: chipText.implicitWidth + 28
                                        height: 36
                                        radius: 18
                                        activeFocusOnTab: true
                                        color: chipFrame.modelData.selected ? Theme.primary : Theme.cardBackground
                                        Text {
                                            id: chipText
                                            anchors.centerIn: parent
                                            text: (chipFrame.modelData.selected ? "✓ " : "") + chipFrame.modelData.label
                                            color: Theme.textColor
                                            font.pixelSize: 14
                                        }
                                        Keys.onPressed: (event) => {
                                            if (page.ok(event)) { chipRow.choose(chipFrame.modelData.key); event.accepted = true }
                                        }
                                        MouseArea { anchors.fill: parent; onClicked: chipRow.choose(chipFrame.modelData.key) }
                                    }
                                }
                            }
                            Repeater {
                                model: page.screen ? page.screen.sections : []
                                delegate: Column {
                                    id: section
                                    required property var modelData
                                    width: column.width
                                    spacing: 4
                                    SearchSectionHeader {
                                        objectName: "search-header-" + section.modelData.area
                                        icon: section.modelData.icon
                                        text: section.modelData.header
                                    }
                                    Text {
                                        visible: section.modelData.failed
                                        text: L.searchAreaFailed
                                        color: Theme.error
                                        font.pixelSize: 14
                                    }
                                    Repeater {
                                        model: section.modelData.tiles
                                        delegate: SearchResultTile {
                                            required property var modelData
                                            width: section.width
                                            hit: modelData
                                            name: "hit-" + section.modelData.area + "-" + modelData.index
                                            onChosen: page.screen.openHit(section.modelData.area, modelData.index)
                                        }
                                    }
                                    Text {
                                        objectName: "search-more-" + section.modelData.area
                                        visible: text !== ""
                                        width: section.width
                                        wrapMode: Text.WordWrap
                                        text: section.modelData.more || ""
                                        color: Theme.textQuiet
                                        font.pixelSize: 12
                                    }
                                }
                            }
                            Text {
                                objectName: "search-no-genre-results"
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                visible: text !== ""
                                text: page.screen ? page.screen.noGenreResultsText : ""
                                color: Theme.textQuiet
                                font.pixelSize: 15
                            }
                            Row {
                                objectName: "search-running"
                                spacing: 8
                                visible: page.screen !== null && page.screen.runningText !== ""
                                BusyIndicator { width: 18; height: 18; running: parent.visible }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: page.screen ? page.screen.runningText : ""
                                    color: Theme.textQuiet
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
