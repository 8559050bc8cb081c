import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Radio

// The radio section: the profile's own stations with their groups, sorting, favourite stars
// and dead marks, and the ways to the search page and the player page.
Rectangle {
    id: page
    objectName: "radioListPage"
    color: Theme.background
    // Handed in by the shell when it builds the page.
    property RadioScreenPorts services: null
    property RadioListState state: null
    onServicesChanged: if (services && !state) state = services.makeList(page)
    readonly property bool tvMode: FocusEnvironment.tvMode
    readonly property bool hasStations: state !== null && state.stationCount > 0

    Component.onCompleted: FocusRegistry.registerToolbarNode("radio", addButton)
    Component.onDestruction: {
        if (state)
            state.dispose()
        FocusRegistry.unregisterToolbarNode("radio", addButton)
    }

    Connections {
        target: page.state
        function onNotice(text, ms) { notice.show(text, ms) }
        // Back from the player or the search page: in TV mode the focus goes into the list,
        // else to the section's entry of the rail.
        function onReturned() {
            if (page.tvMode)
                Qt.callLater(() => { if (page.visible) FocusRegistry.restoreFocus(null, "radio") })
        }
    }

    component BarButton: Rectangle {
        id: button
        property string glyph
        property string tip
        signal activated()
        width: 40; height: 40; radius: 20
        activeFocusOnTab: true
        color: activeFocus ? Theme.focusOverlay : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.focusOutline
        ToolTip.visible: mouse.containsMouse || activeFocus
        ToolTip.text: tip
        ToolTip.delay: 400
        Text { anchors.centerIn: parent; text: button.glyph; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 22 }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                button.activated(); event.accepted = true
            } else if (event.key === Qt.Key_Down) {
                event.accepted = FocusRegistry.focusContent("radio")
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.activated() }
    }

    // The title bar: title, add, sorting and (with stations) the check.
    Item {
        id: appBar
        width: parent.width; height: 52
        Button {
            id: drawerButton
            objectName: "radio-drawer-button"
            visible: !page.tvMode && page.state !== null && page.state.groupBarShown
            anchors.left: parent.left; anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "☰"
            font.family: "DejaVu Sans"
            onClicked: drawer.open()
        }
        Text {
            anchors.left: drawerButton.visible ? drawerButton.right : parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: L.radioTitle
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            BarButton {
                id: addButton
                objectName: "radio-appbar"
                glyph: "+"
                tip: L.addStation
                KeyNavigation.right: sortButton
                onActivated: page.state.openSearch()
            }
            BarButton {
                id: sortButton
                objectName: "radio-sort"
                glyph: "⇅"
                tip: L.sorting
                KeyNavigation.left: addButton
                KeyNavigation.right: checkButton.visible ? checkButton : null
                onActivated: sortMenu.open()
                Menu {
                    id: sortMenu
                    objectName: "radio-sort-menu"
                    y: sortButton.height
                    onOpened: Qt.callLater(() => { if (sortMenu.count > 0) sortMenu.itemAt(0).forceActiveFocus() })
                    onClosed: sortButton.forceActiveFocus()
                    Repeater {
                        model: [["eigene", L.ownOrder], ["alpha", L.aToZ], ["qualitaet", L.bestQuality]]
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "radio-sort-" + modelData[0]
                            text: modelData[1]
                            checkable: true
                            checked: page.state !== null && page.state.sortMode === modelData[0]
                            onTriggered: page.state.sortMode = modelData[0]
                        }
                    }
                }
            }
            BarButton {
                id: checkButton
                objectName: "radio-check"
                visible: page.hasStations
                glyph: "✚"
                tip: L.checkStationsButton
                KeyNavigation.left: sortButton
                onActivated: checkDialog.open()
            }
        }
    }

    // Asks before every station is contacted once.
    Dialog {
        id: checkDialog
        objectName: "radio-check-dialog"
        anchors.centerIn: parent
        width: Math.min(560, page.width - 48)
        modal: true
        title: "⛨  " + L.checkStationsQuestion
        onOpened: checkNow.forceActiveFocus()
        onClosed: checkButton.forceActiveFocus()
        contentItem: Text {
            objectName: "radio-check-text"
            text: page.state ? L.checkStationsExplanation(page.state.stationCount) : ""
            wrapMode: Text.WordWrap
            color: Theme.textColor
            font.pixelSize: 15
        }
        footer: Row {
            spacing: 12
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: checkNow
                objectName: "radio-check-now"
                text: L.checkNow
                highlighted: true
                onClicked: { checkDialog.close(); page.state.checkStations() }
                Keys.onReturnPressed: clicked()
                KeyNavigation.left: checkCancel
            }
            Button {
                id: checkCancel
                objectName: "radio-check-cancel"
                text: L.cancel
                flat: true
                onClicked: checkDialog.close()
                Keys.onReturnPressed: clicked()
                KeyNavigation.right: checkNow
            }
        }
    }

    Component {
        id: barComponent
        CategoryBar {
            id: groupBar
            section: "radio"
            showAll: false
            categories: page.state ? page.state.groups : []
            selectedId: page.state ? page.state.currentGroup : undefined
            listedCount: page.state ? page.state.shownCount : 0
            Connections {
                target: groupBar.logic
                function onSelect(id) { drawer.close(); page.state.chooseGroup(id) }
            }
        }
    }

    Drawer {
        id: drawer
        width: 300
        height: page.height
        edge: Qt.LeftEdge
        interactive: !page.tvMode && page.state !== null && page.state.groupBarShown
        Loader {
            anchors.fill: parent
            active: !page.tvMode && drawer.visible && page.state !== null
            sourceComponent: barComponent
            onLoaded: item.height = Qt.binding(() => drawer.height)
        }
    }

    Row {
        id: body
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        Loader {
            id: inlineBar
            active: page.tvMode && page.state !== null && page.state.groupBarShown
            height: body.height
            sourceComponent: barComponent
            onLoaded: { item.barWidth = 230; item.height = Qt.binding(() => body.height) }
        }
        Rectangle { visible: inlineBar.active; width: 1; height: body.height; color: Theme.divider }

        ToolbarEscape {
            id: content
            sectionKey: "radio"
            width: body.width - (inlineBar.active ? inlineBar.width + 1 : 0)
            height: body.height

            ContentFocusScope {
                id: listScope
                key: "radio"
                anchors.fill: parent
                anchors.margins: 8
                FocusHighlightScope {
                    anchors.fill: parent
                    controller: list
                    ArrowNavigator {
                        anchors.fill: parent
                        controller: list
                        escapeUp: true
                        ListView {
                            id: list
                            objectName: "radioList"
                            anchors.fill: parent
                            visible: page.hasStations
                            clip: true
                            spacing: 4
                            keyNavigationEnabled: false
                            boundsBehavior: Flickable.StopAtBounds
                            model: page.state ? page.state.rows : null
                            delegate: StationRow {
                                mode: "list"
                                onChosen: (index) => page.state.play(index)
                                onStarred: (index) => page.state.toggleFavourite(index)
                                onRemoved: (index) => page.state.remove(index)
                            }
                        }
                    }
                }

                // No station yet: what the radio is, and the way to the search page.
                Column {
                    id: emptyState
                    objectName: "radioEmpty"
                    visible: page.state !== null && page.state.loaded && !page.hasStations
                    anchors.centerIn: parent
                    width: Math.min(560, parent.width - 48)
                    spacing: 14
                    onVisibleChanged: if (visible) Qt.callLater(() => { if (emptyState.visible) emptyAdd.forceActiveFocus() })
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "♫"
                        color: Theme.textQuiet
                        font.family: "DejaVu Sans"; font.pixelSize: 64
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L.noStationsYet
                        color: Theme.textColor
                        font.pixelSize: 20; font.weight: 700
                    }
                    Text {
                        objectName: "radioIntro"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: L.radioListIntro
                        color: Theme.textQuiet
                        font.pixelSize: 14
                    }
                    TvFocusable {
                        anchors.horizontalCenter: parent.horizontalCenter
                        borderRadius: 22
                        Button {
                            id: emptyAdd
                            objectName: "radioEmptyAdd"
                            text: "+  " + L.addStation
                            highlighted: true
                            focus: true
                            onClicked: page.state.openSearch()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            Keys.onUpPressed: (event) => { addButton.forceActiveFocus(); event.accepted = true }
                        }
                    }
                }
            }
        }
    }

    RadioNotice { id: notice }
}
