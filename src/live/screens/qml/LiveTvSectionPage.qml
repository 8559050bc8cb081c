import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Live

// The live section: categories, the channel list with search and count line and, on wide or
// portrait windows, the preview panel beside or above the list.
Rectangle {
    id: page
    objectName: "liveTvPage"
    color: Theme.background
    // Handed in by the shell when it builds the page.
    property LiveScreenPorts services: null
    property LiveTvScreen screen: null
    onServicesChanged: if (services && !screen) { screen = services.makeScreen(page); screen.open() }

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real windowHeight: Window.height > 0 ? Window.height : height
    readonly property bool wide: windowWidth >= 900
    readonly property bool portrait: !wide && windowWidth >= 600 && windowHeight > windowWidth
    readonly property bool panelShown: wide || portrait
    onPanelShownChanged: if (screen) screen.panelShown = panelShown
    onScreenChanged: if (screen) screen.panelShown = panelShown
    readonly property bool tvMode: FocusEnvironment.tvMode

    Connections {
        target: ShellStatus
        function onShownSectionChanged() { if (page.screen) page.screen.onSectionChanged(ShellStatus.shownSection) }
    }
    Connections {
        target: page.screen
        function onScrollToTop() { list.positionViewAtBeginning() }
        function onJumpRequested() { page.jump() }
        function onFavouritesHintRequested(favourites, found) {
            hint.favourites = favourites; hint.found = found; hint.open()
        }
    }

    // After a change of line: keep the old favourites or clear them. Closing counts as keep.
    Dialog {
        id: hint
        objectName: "favouritesHint"
        property int favourites: 0
        property int found: 0
        property bool answered: false
        anchors.centerIn: parent
        width: Math.min(560, page.width - 48)
        modal: true
        title: L.favouritesHintTitle
        onOpened: { answered = false; clearButton.forceActiveFocus() }
        onClosed: if (!answered) page.screen.answerFavouritesHint(false)
        function answer(clear) { answered = true; page.screen.answerFavouritesHint(clear); close() }
        contentItem: Text {
            text: L.favouritesHintText(hint.favourites, hint.found)
            wrapMode: Text.WordWrap
            color: Theme.textColor
            font.pixelSize: 15
        }
        footer: Row {
            spacing: 12
            padding: 12
            layoutDirection: Qt.RightToLeft
            Button {
                id: clearButton
                objectName: "favouritesHintClear"
                text: L.favouritesHintClear
                highlighted: true
                onClicked: hint.answer(true)
                Keys.onReturnPressed: hint.answer(true)
                KeyNavigation.left: keepButton
            }
            Button {
                id: keepButton
                objectName: "favouritesHintKeep"
                text: L.favouritesHintKeep
                flat: true
                onClicked: hint.answer(false)
                Keys.onReturnPressed: hint.answer(false)
                KeyNavigation.right: clearButton
            }
        }
    }

    function jump() {
        const index = page.screen.jumpIndex
        if (index < 0) {
            if (page.tvMode && !FocusRegistry.focusContent("live"))
                FocusRegistry.focusCategories("live")
            return
        }
        list.positionViewAtIndex(index, ListView.Center)
        const item = list.itemAtIndex(index)
        if (item && page.tvMode)
            item.tile.forceActiveFocus()
        page.screen.jumpDone()
    }

    // Arrow Up at the top of the list goes to the guide button (to Reload while there is no guide).
    readonly property Item toolbarNode: page.screen && page.screen.guideAvailable ? guideButton : reloadButton
    onToolbarNodeChanged: FocusRegistry.registerToolbarNode("live", toolbarNode)
    Component.onCompleted: FocusRegistry.registerToolbarNode("live", toolbarNode)
    Component.onDestruction: {
        FocusRegistry.unregisterToolbarNode("live", toolbarNode)
        FocusRegistry.unregisterTopRowNode("live", search)
    }

    // The app bar.
    Item {
        id: appBar
        width: parent.width; height: 52
        Button {
            id: drawerButton
            objectName: "live-drawer-button"
            visible: !page.tvMode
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
            text: L.sectionLive
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Rectangle {
            id: guideButton
            objectName: "live-appbar"
            visible: page.screen !== null && page.screen.guideAvailable
            anchors.right: reloadButton.left; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: guideRow.implicitWidth + 24; height: 40; radius: 20
            activeFocusOnTab: visible
            color: activeFocus ? Theme.focusOverlay : "transparent"
            border.width: activeFocus ? 2 : 0
            border.color: Theme.focusOutline
            Row {
                id: guideRow
                anchors.centerIn: parent
                spacing: 8
                Text { text: "▦"; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 18; anchors.verticalCenter: parent.verticalCenter }
                Text { text: L.tvGuide; color: Theme.textColor; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
            }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.screen.openGuide(); event.accepted = true
                } else if (FocusEnvironment.mirrorArrowKey(event.key) === Qt.Key_Right) {
                    reloadButton.forceActiveFocus(); event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    event.accepted = FocusRegistry.focusContent("live")
                }
            }
            MouseArea { anchors.fill: parent; onClicked: page.screen.openGuide() }
        }
        Rectangle {
            id: reloadButton
            objectName: "live-reload"
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: reloadMouse.containsMouse || activeFocus
            ToolTip.text: L.reload
            Text { anchors.centerIn: parent; text: "↻"; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 22 }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.screen.reload(); event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    event.accepted = FocusRegistry.focusContent("live")
                } else if (guideButton.visible && FocusEnvironment.mirrorArrowKey(event.key) === Qt.Key_Left) {
                    guideButton.forceActiveFocus(); event.accepted = true
                }
            }
            MouseArea { id: reloadMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.screen.reload() }
        }
    }

    Component {
        id: barComponent
        CategoryBar {
            id: liveBar
            section: "live"
            categories: page.screen ? page.screen.categories : []
            selectedId: page.screen ? page.screen.selectedCategory : undefined
            listedCount: page.screen ? page.screen.rowCount : 0
            showGuide: page.screen ? page.screen.guideAvailable : false
            showFavourites: true
            favouritesCount: page.screen ? page.screen.favouritesCount : 0
            favouritesActive: page.screen ? page.screen.favouritesShown : false
            showFavourites18: page.screen ? !page.screen.kidsProfile : false
            favourites18Count: page.screen ? page.screen.favourites18Count : 0
            favourites18Active: page.screen ? page.screen.favourites18Shown : false
            Connections {
                target: liveBar.logic
                function onSelect(id) { drawer.close(); page.screen.switchCategory(id) }
                function onGuide() { drawer.close(); page.screen.openGuide() }
                function onFavourites() { drawer.close(); page.screen.showFavourites(false) }
                function onFavourites18() { drawer.close(); page.screen.showFavourites(true) }
            }
        }
    }

    Drawer {
        id: drawer
        width: 300
        height: page.height
        edge: Qt.LeftEdge
        interactive: !page.tvMode
        Loader {
            anchors.fill: parent
            active: !page.tvMode && drawer.visible && page.screen !== null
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
            active: page.tvMode && page.screen !== null
            height: body.height
            sourceComponent: barComponent
            onLoaded: { item.barWidth = 230; item.height = Qt.binding(() => body.height) }
        }
        Rectangle { visible: inlineBar.active; width: 1; height: body.height; color: Theme.divider }

        Item {
            id: content
            width: body.width - (inlineBar.active ? inlineBar.width + 1 : 0)
            height: body.height

            BusyIndicator {
                objectName: "liveLoading"
                anchors.centerIn: parent
                visible: page.screen && page.screen.state === LiveTvScreen.Loading
                running: visible
            }
            Column {
                objectName: "liveLoadError"
                anchors.centerIn: parent
                spacing: 16
                visible: page.screen && page.screen.state === LiveTvScreen.Failed
                Text {
                    text: page.screen ? page.screen.errorText : ""
                    color: Theme.textColor
                    font.pixelSize: 16
                }
                Button {
                    id: retry
                    objectName: "liveRetry"
                    text: L.retry
                    onClicked: page.screen.reload()
                    onVisibleChanged: if (visible) Qt.callLater(() => retry.forceActiveFocus())
                }
            }

            Item {
                id: ready
                anchors.fill: parent
                visible: page.screen && page.screen.state === LiveTvScreen.Ready

                // The column: search, count line, list.
                Item {
                    id: column
                    x: 0
                    y: page.portrait ? panelBox.height + 1 : 0
                    width: page.wide ? Math.max(320, Math.min(520, content.width / 3)) : content.width
                    height: content.height - y

                    ToolbarEscape {
                        sectionKey: "live"
                        anchors.fill: parent
                        TvTextField {
                            id: search
                            objectName: "live-suche"
                            x: 12; y: 8
                            width: column.width - 24
                            placeholderText: L.searchChannels
                            cornerRadius: 10
                            onEdited: (text) => page.screen.setSearchText(text)
                            Component.onCompleted: FocusRegistry.registerTopRowNode("live", search)
                            Keys.onDownPressed: (event) => { event.accepted = FocusRegistry.focusContent("live") }
                        }
                        Text {
                            id: countLine
                            objectName: "live-count"
                            anchors.top: search.bottom; anchors.topMargin: 6
                            x: 14
                            width: column.width - 28
                            text: page.screen ? page.screen.countLine : ""
                            color: Theme.textQuiet
                            font.pixelSize: 12
                            height: 18
                        }
                        ContentFocusScope {
                            id: listScope
                            key: "live"
                            anchors.top: countLine.bottom; anchors.topMargin: 4
                            width: column.width
                            anchors.bottom: parent.bottom
                            FocusHighlightScope {
                                anchors.fill: parent
                                controller: list
                                ArrowNavigator {
                                    id: navigator
                                    anchors.fill: parent
                                    controller: list
                                    escapeUp: true
                                    onPastEnd: if (page.panelShown && panel.item) panel.item.focusNode.forceActiveFocus()
                                    ListView {
                                        id: list
                                        objectName: "liveList"
                                        anchors.fill: parent
                                        clip: true
                                        keyNavigationEnabled: false
                                        boundsBehavior: Flickable.StopAtBounds
                                        model: page.screen ? page.screen.rows : null
                                        delegate: ChannelRow { screen: page.screen }
                                    }
                                }
                            }
                        }
                        BusyIndicator {
                            anchors.centerIn: listScope
                            visible: list.count === 0 && page.screen && page.screen.waitingForFullList
                            running: visible
                        }
                        Text {
                            objectName: "live-empty"
                            anchors.centerIn: listScope
                            width: listScope.width - 32
                            wrapMode: Text.WordWrap
                            horizontalAlignment: Text.AlignHCenter
                            visible: list.count === 0 && page.screen && !page.screen.waitingForFullList
                            text: page.screen ? page.screen.emptyNotice : ""
                            color: Theme.textQuiet
                            font.pixelSize: 15
                        }
                    }
                }
                Rectangle {
                    visible: page.panelShown
                    color: Theme.divider
                    x: page.wide ? column.width : 0
                    y: page.wide ? 0 : panelBox.height
                    width: page.wide ? 1 : content.width
                    height: page.wide ? content.height : 1
                }
                Item {
                    id: panelBox
                    x: page.wide ? column.width + 1 : 0
                    width: page.wide ? content.width - column.width - 1 : content.width
                    height: page.wide ? content.height : (page.portrait ? content.height * 0.55 : 0)
                    Loader {
                        id: panel
                        anchors.fill: parent
                        active: page.panelShown && page.screen !== null
                        sourceComponent: PreviewPanel {
                            screen: page.screen
                            videoShare: page.portrait ? 0.7 : 0.5
                        }
                    }
                    // Left from the panel goes back to the list.
                    Keys.onPressed: (event) => {
                        if (FocusEnvironment.mirrorArrowKey(event.key) === Qt.Key_Left)
                            event.accepted = FocusRegistry.focusContent("live")
                    }
                }
            }
        }
    }
}
