import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Vod

// A grid section of the catalogue (movies or series): the category bar (inline in TV mode, a
// drawer otherwise), the search row, the count and status lines, and the titles as a grid of
// covers or a list. The section's state (MoviesPageState or SeriesListPageState) drives it;
// the two share their properties and their load-state values.
Rectangle {
    id: page
    color: Theme.background
    property QtObject screen: null
    // "vod" or "series": the focus registry's section and the prefix of the objects' names.
    required property string sectionKey
    required property string titleText
    required property string searchHint
    // The focus label of a tile before its index: "film-" or "serie-".
    required property string tilePrefix
    property string glyph: "🎬"
    // Activating a tile in the continue-watching view opens the options sheet.
    property bool continueOpensSheet: false
    // The entries of the continue-watching sheet before the watchlist entry.
    property var resumeEntries: ["continue", "fromStart", "remove"]
    property string fromStartLabel: L.playFromStart
    property string fromStartNote: ""
    // Opens the title at a visible index.
    property var openItem: function(index) {}
    readonly property bool tvMode: FocusEnvironment.tvMode
    property int menuIndex: -1
    function activate(index) {
        if (page.continueOpensSheet && page.screen.continueWatchingView) page.openMenu(index)
        else page.openItem(index)
    }

    Connections {
        target: ShellStatus
        function onShownSectionChanged() { if (page.screen) page.screen.onSectionChanged(ShellStatus.shownSection) }
    }
    Connections {
        target: page.screen
        function onScrollToTop() { if (grid.visible) grid.positionViewAtBeginning(); else list.positionViewAtBeginning() }
        function onFocusRestoreRequested() { FocusRegistry.restoreFocus(null, page.sectionKey) }
    }

    Component.onCompleted: FocusRegistry.registerToolbarNode(page.sectionKey, sortButton)
    Component.onDestruction: {
        FocusRegistry.unregisterToolbarNode(page.sectionKey, sortButton)
        FocusRegistry.unregisterTopRowNode(page.sectionKey, search)
    }

    function ok(event) {
        return !event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)
    }
    function openMenu(index) {
        page.menuIndex = index
        sheet.open()
    }
    function focusTile(index) {
        const view = page.screen.gridView ? grid : list
        view.positionViewAtIndex(index, GridView.Contain)
        const item = view.itemAtIndex(index)
        if (item) { item.tile.forceActiveFocus(); return true }
        return false
    }

    // The app bar: drawer button, title, view toggle, sort, reload.
    Item {
        id: appBar
        width: parent.width; height: 52
        Button {
            id: drawerButton
            objectName: page.sectionKey + "-drawer-button"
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
            text: page.titleText
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            BarAction {
                id: viewButton
                objectName: page.sectionKey + "-view"
                glyph: page.screen && page.screen.gridView ? "☰" : "▦"
                tip: page.screen && page.screen.gridView ? L.listView : L.gridView
                KeyNavigation.right: sortButton
                onRun: page.screen.toggleGridView()
            }
            BarAction {
                id: sortButton
                objectName: page.sectionKey + "-sort"
                glyph: "⇅"
                tip: L.sorting
                KeyNavigation.left: viewButton
                KeyNavigation.right: reloadButton
                onRun: sortMenu.popup(sortButton, 0, sortButton.height)
            }
            BarAction {
                id: reloadButton
                objectName: page.sectionKey + "-reload"
                glyph: "↻"
                tip: L.reload
                KeyNavigation.left: sortButton
                onRun: page.screen.reload()
            }
        }
    }

    component BarAction: Rectangle {
        id: action
        property string glyph
        property string tip
        signal run()
        width: 40; height: 40; radius: 20
        activeFocusOnTab: true
        color: activeFocus ? Theme.focusOverlay : "transparent"
        ToolTip.visible: actionMouse.containsMouse || activeFocus
        ToolTip.text: tip
        Text { anchors.centerIn: parent; text: action.glyph; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 22 }
        Keys.onPressed: (event) => {
            if (page.ok(event)) { action.run(); event.accepted = true }
            else if (event.key === Qt.Key_Down && !event.isAutoRepeat && search.visible) { search.forceActiveFocus(); event.accepted = true }
        }
        MouseArea { id: actionMouse; anchors.fill: parent; hoverEnabled: true; onClicked: action.run() }
    }

    Menu {
        id: sortMenu
        objectName: page.sectionKey + "-sort-menu"
        Repeater {
            model: 3
            delegate: MenuItem {
                required property int index
                objectName: page.sectionKey + "-sort-" + index
                text: page.screen ? page.screen.sortLabel(index) : ""
                checkable: true
                checked: page.screen && page.screen.sort === index
                onTriggered: page.screen.setSort(index)
            }
        }
    }

    Component {
        id: barComponent
        CategoryBar {
            id: bar
            section: page.sectionKey
            categories: page.screen ? page.screen.categories : []
            selectedId: page.screen ? page.screen.selectedCategory : undefined
            listedCount: page.screen ? page.screen.visibleCount : 0
            showResume: true
            showWatchlist: true
            showNew: true
            resumeCount: page.screen ? page.screen.resumeCount : 0
            watchlistCount: page.screen ? page.screen.watchlistCount : 0
            newCount: page.screen ? page.screen.newCount : 0
            resumeActive: page.screen ? page.screen.continueWatchingView : false
            watchlistActive: page.screen ? page.screen.watchlistView : false
            newActive: page.screen ? page.screen.newView : false
            Connections {
                target: bar.logic
                function onSelect(id) { drawer.close(); page.screen.selectCategory(id) }
                function onResume() { drawer.close(); page.screen.showContinueWatching(false) }
                function onWatchlist() { drawer.close(); page.screen.showWatchlist() }
                function onNewItems() { drawer.close(); page.screen.showNew() }
            }
        }
    }

    Drawer {
        id: drawer
        width: 300
        height: page.height
        edge: Qt.LeftEdge
        interactive: !page.tvMode
        dragMargin: 60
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
        readonly property bool ready: page.screen !== null && page.screen.state === MoviesPageState.Ready
        Loader {
            id: inlineBar
            active: page.tvMode && body.ready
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
                objectName: page.sectionKey + "Loading"
                anchors.centerIn: parent
                visible: page.screen && page.screen.state === MoviesPageState.Loading
                running: visible
            }
            Column {
                objectName: page.sectionKey + "LoadError"
                anchors.centerIn: parent
                width: Math.min(content.width - 48, 520)
                spacing: 16
                visible: page.screen && page.screen.state === MoviesPageState.Failed
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    text: page.screen ? page.screen.errorText : ""
                    color: Theme.textColor
                    font.pixelSize: 16
                }
                Button {
                    id: retry
                    objectName: page.sectionKey + "Retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L.retry
                    onClicked: page.screen.reload()
                    Keys.onReturnPressed: page.screen.reload()
                    onVisibleChanged: if (visible) Qt.callLater(() => retry.forceActiveFocus())
                }
            }

            ToolbarEscape {
                sectionKey: page.sectionKey
                anchors.fill: parent
                visible: body.ready
                TvTextField {
                    id: search
                    objectName: page.sectionKey + "-suche"
                    x: 12; y: 8
                    width: content.width - 24
                    placeholderText: page.searchHint
                    cornerRadius: 10
                    onEdited: (text) => page.screen.setQuery(text)
                    Component.onCompleted: FocusRegistry.registerTopRowNode(page.sectionKey, search)
                    Keys.onDownPressed: (event) => { event.accepted = FocusRegistry.focusContent(page.sectionKey) }
                }
                Column {
                    id: lines
                    anchors.top: search.bottom; anchors.topMargin: 6
                    x: 14; width: content.width - 28
                    spacing: 2
                    Text {
                        objectName: page.sectionKey + "-count"
                        width: parent.width
                        elide: Text.ElideRight
                        text: page.screen ? page.screen.countLine : ""
                        color: Theme.textQuiet
                        font.pixelSize: 12
                    }
                    Row {
                        objectName: page.sectionKey + "-status"
                        spacing: 8
                        visible: page.screen && (page.screen.loading || page.screen.loadErrorText !== "")
                        height: visible ? 28 : 0
                        BusyIndicator { width: 16; height: 16; visible: page.screen && page.screen.loading; running: visible; anchors.verticalCenter: parent.verticalCenter }
                        Text { visible: page.screen && page.screen.loadErrorText !== ""; text: "⚠"; color: Theme.error; font.family: "DejaVu Sans"; font.pixelSize: 16; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.screen ? (page.screen.loadErrorText !== "" ? page.screen.loadErrorText : page.screen.statusText) : ""
                            color: Theme.textColor
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, lines.width - 140)
                        }
                        Button {
                            objectName: page.sectionKey + "-status-retry"
                            visible: page.screen && page.screen.loadErrorText !== ""
                            flat: true
                            text: L.retry
                            onClicked: page.screen.retryCategory()
                            Keys.onReturnPressed: page.screen.retryCategory()
                        }
                    }
                }
                ContentFocusScope {
                    id: listScope
                    key: page.sectionKey
                    anchors.top: lines.bottom; anchors.topMargin: 6
                    width: content.width
                    anchors.bottom: parent.bottom
                    HoverHandler { onPointChanged: if (page.screen) page.screen.pointerActivity() }
                    FocusHighlightScope {
                        anchors.fill: parent
                        controller: page.screen && page.screen.gridView ? grid : list
                        ArrowNavigator {
                            anchors.fill: parent
                            controller: page.screen && page.screen.gridView ? grid : list
                            escapeUp: true
                            GridView {
                                id: grid
                                objectName: page.sectionKey + "Grid"
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                visible: page.screen && page.screen.gridView
                                clip: true
                                keyNavigationEnabled: false
                                boundsBehavior: Flickable.StopAtBounds
                                readonly property real maxTile: page.tvMode
                                    ? Math.max(110, Math.min(200, (Window.height > 0 ? Window.height : page.height) * 0.42 * 20 / 41)) : 180
                                readonly property int columns: Math.max(1, Math.ceil((width - 12) / (maxTile + 12)))
                                cellWidth: Math.floor((width - 12) / columns)
                                cellHeight: (cellWidth - 12) * (page.tvMode ? 41 / 20 : 9 / 5) + 12
                                model: visible && page.screen ? page.screen.rows : null
                                onContentYChanged: if (contentHeight - height - contentY < 800 && page.screen) page.screen.nearEnd()
                                delegate: TvFocusable {
                                    id: cell
                                    required property int index
                                    required property string title
                                    required property string poster
                                    required property string detail
                                    required property bool isNew
                                    required property int ageRating
                                    readonly property alias tile: tile
                                    width: grid.cellWidth - 12; height: grid.cellHeight - 12
                                    borderRadius: 10; padding: 0
                                    Rectangle {
                                        id: tile
                                        objectName: page.tilePrefix + cell.index
                                        width: cell.width - 2 * cell.inset; height: cell.height - 2 * cell.inset
                                        color: "transparent"
                                        activeFocusOnTab: true
                                        focus: cell.index === 0
                                        Keys.onPressed: (event) => {
                                            if (page.ok(event)) { page.activate(cell.index); event.accepted = true }
                                            else if (event.key === Qt.Key_Menu && !event.isAutoRepeat) { page.openMenu(cell.index); event.accepted = true }
                                        }
                                        Rectangle {
                                            id: pictureBox
                                            width: parent.width; height: parent.height - texts.height - 6
                                            radius: 8; clip: true
                                            color: Theme.alpha(Theme.black, 0.5)
                                            Text { anchors.centerIn: parent; visible: cell.poster === "" || picture.status === Image.Error; text: page.glyph; font.family: "DejaVu Sans"; font.pixelSize: 48; color: Theme.textQuiet }
                                            SizedImage {
                                                id: picture
                                                anchors.fill: parent
                                                visible: cell.poster !== ""
                                                url: cell.poster
                                                fit: Image.PreserveAspectCrop
                                                cacheWidth: 320
                                            }
                                            NewBadge { visible: cell.isNew; x: 8; y: 8 }
                                            FskBadge {
                                                objectName: page.tilePrefix + cell.index + "-age"
                                                anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 8
                                                rating: cell.ageRating >= 0 ? cell.ageRating : null
                                                size: 22
                                            }
                                        }
                                        Column {
                                            id: texts
                                            anchors.bottom: parent.bottom
                                            width: parent.width
                                            Text { width: parent.width; text: cell.title; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; color: Theme.textColor; font.pixelSize: 13; font.weight: 600 }
                                            Text { width: parent.width; text: cell.detail; elide: Text.ElideRight; color: Theme.textQuiet; font.pixelSize: 11 }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                                            onClicked: (mouse) => { tile.forceActiveFocus(); if (mouse.button === Qt.RightButton) page.openMenu(cell.index); else page.activate(cell.index) }
                                            onPressAndHold: page.openMenu(cell.index)
                                        }
                                    }
                                }
                            }
                            ListView {
                                id: list
                                objectName: page.sectionKey + "List"
                                anchors.fill: parent
                                visible: page.screen && !page.screen.gridView
                                clip: true
                                keyNavigationEnabled: false
                                boundsBehavior: Flickable.StopAtBounds
                                model: visible && page.screen ? page.screen.rows : null
                                onContentYChanged: if (contentHeight - height - contentY < 800 && page.screen) page.screen.nearEnd()
                                delegate: TvFocusable {
                                    id: row
                                    required property int index
                                    required property string title
                                    required property string poster
                                    required property string detail
                                    required property bool isNew
                                    required property int ageRating
                                    readonly property alias tile: rowTile
                                    width: list.width; height: 64 + 2 * inset
                                    borderRadius: 8; padding: 0
                                    Rectangle {
                                        id: rowTile
                                        objectName: page.tilePrefix + row.index
                                        width: row.width - 2 * row.inset; height: 64
                                        color: "transparent"
                                        activeFocusOnTab: true
                                        focus: row.index === 0
                                        Keys.onPressed: (event) => {
                                            if (page.ok(event)) {
                                                if (page.screen.continueWatchingView) page.openMenu(row.index); else page.openItem(row.index)
                                                event.accepted = true
                                            } else if (event.key === Qt.Key_Menu && !event.isAutoRepeat) { page.openMenu(row.index); event.accepted = true }
                                        }
                                        SizedImage { id: thumb; x: 8; width: 40; height: 56; anchors.verticalCenter: parent.verticalCenter; url: row.poster; fit: Image.PreserveAspectCrop; cacheWidth: 96; visible: row.poster !== "" }
                                        Column {
                                            x: 60; width: parent.width - 108
                                            anchors.verticalCenter: parent.verticalCenter
                                            Row {
                                                spacing: 6
                                                Text { text: row.title; color: Theme.textColor; font.pixelSize: 15; elide: Text.ElideRight; width: Math.min(implicitWidth, rowTile.width - 140) }
                                                NewBadge { compact: true; visible: row.isNew }
                                            }
                                            Text { width: parent.width; text: row.detail; color: Theme.textQuiet; font.pixelSize: 12; elide: Text.ElideRight }
                                        }
                                        // Continue watching opens its sheet from the row, so no badge there.
                                        FskBadge {
                                            objectName: page.tilePrefix + row.index + "-age"
                                            anchors.right: parent.right; anchors.rightMargin: 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            rating: row.ageRating >= 0 && !page.screen.continueWatchingView ? row.ageRating : null
                                            size: 24
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            onClicked: { rowTile.forceActiveFocus(); if (page.screen.continueWatchingView) page.openMenu(row.index); else page.openItem(row.index) }
                                            onPressAndHold: page.openMenu(row.index)
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: page.sectionKey + "-empty"
                        anchors.centerIn: parent
                        width: parent.width - 32
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        visible: page.screen && page.screen.visibleCount === 0 && !page.screen.loading
                        text: page.screen ? page.screen.emptyNotice : ""
                        color: Theme.textQuiet
                        font.pixelSize: 15
                    }
                }
            }
        }
    }

    // The menu of a tile, from the bottom edge: the watchlist entry, and in the
    // continue-watching view the resume entries before it.
    Popup {
        id: sheet
        objectName: page.sectionKey + "-sheet"
        modal: true
        width: Math.min(page.width, 560)
        x: (page.width - width) / 2
        y: page.height - height
        padding: 0
        onOpened: sheetEntries.itemAt(0).forceActiveFocus()
        onClosed: if (page.menuIndex >= 0) page.focusTile(page.menuIndex)
        readonly property bool resume: page.screen ? page.screen.continueWatchingView : false
        readonly property var entries: resume ? page.resumeEntries.concat(["watchlist"]) : ["watchlist"]
        background: Rectangle { color: Theme.surface; radius: 12 }
        contentItem: Column {
            Text {
                x: 16; width: sheet.width - 32; height: 48
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: page.glyph + "  " + (page.screen ? page.screen.titleAt(page.menuIndex) : "")
                color: Theme.textColor; font.pixelSize: 15; font.family: "DejaVu Sans"
            }
            Rectangle { width: sheet.width; height: 1; color: Theme.divider }
            Repeater {
                id: sheetEntries
                model: sheet.entries
                delegate: Rectangle {
                    id: entry
                    required property string modelData
                    objectName: page.sectionKey + "-sheet-" + modelData
                    width: sheet.width; height: modelData === "fromStart" && page.fromStartNote !== "" ? 64 : 52
                    color: activeFocus ? Theme.focusOverlay : "transparent"
                    activeFocusOnTab: true
                    readonly property string label: modelData === "continue" ? L.continueWatching
                        : modelData === "allEpisodes" ? L.showAllEpisodes
                        : modelData === "fromStart" ? page.fromStartLabel
                        : modelData === "remove" ? L.removeFromContinueWatching
                        : (page.screen && page.screen.isBookmarked(page.menuIndex) ? L.removeFromWatchlist : L.saveForLater)
                    Column {
                        x: 16; anchors.verticalCenter: parent.verticalCenter
                        Text { text: entry.label; color: Theme.textColor; font.pixelSize: 15 }
                        Text { visible: entry.modelData === "fromStart" && page.fromStartNote !== ""; text: page.fromStartNote; color: Theme.textQuiet; font.pixelSize: 12 }
                    }
                    function run() {
                        const i = page.menuIndex
                        sheet.close()
                        if (modelData === "continue") page.screen.continueWatching(i)
                        else if (modelData === "allEpisodes") page.screen.showAllEpisodes(i)
                        else if (modelData === "fromStart") page.screen.playFromStart(i)
                        else if (modelData === "remove") page.screen.removeFromContinueWatching(i)
                        else page.screen.toggleWatchlist(i)
                    }
                    Keys.onPressed: (event) => {
                        if (page.ok(event)) { run(); event.accepted = true }
                        else if (event.key === Qt.Key_Down) { const n = sheetEntries.itemAt(sheetEntries.model.indexOf(modelData) + 1); if (n) n.forceActiveFocus(); event.accepted = true }
                        else if (event.key === Qt.Key_Up) { const p = sheetEntries.itemAt(sheetEntries.model.indexOf(modelData) - 1); if (p) p.forceActiveFocus(); event.accepted = true }
                    }
                    MouseArea { anchors.fill: parent; onClicked: entry.run() }
                }
            }
        }
    }
}
