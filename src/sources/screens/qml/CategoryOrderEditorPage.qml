import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The categories of one section: ticked = visible, arrows for the order, and a view by
// country blocks where the names carry country codes. Every change is stored at once.
Rectangle {
    id: page
    objectName: "categoryOrderEditorPage"
    color: Theme.background
    required property SourceScreenPorts ports
    required property string section
    // The profile whose order is edited; empty: the active one.
    property string profileId: ""
    readonly property CategoryOrderEditorState editor: ports.makeCategoryEditorFor(section, profileId, page)
    readonly property string sectionTitle: section === "vod" ? L.sectionVod : (section === "series" ? L.sectionSeries : L.sectionLive)
    readonly property var moveIcons: ["⤒", "↑", "↓", "⤓"]
    readonly property var moveTips: [L.moveToTop, L.moveUpOne, L.moveDownOne, L.moveToBottom]
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.ports.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.ports.closePage() }
    Component.onDestruction: editor.leave()

    // After a move the focus stays on the arrow that was used, in the row that now holds
    // the category; a one-step move at the list's end goes to the other arrow.
    function focusAfterMove(view, row, target, last) {
        let button = target
        if (target === 1 && row === 0)
            button = 2
        else if (target === 2 && row === last)
            button = 1
        // A one-step move keeps its row in view; a jump to an end leaves the list where it is.
        if (target === 1 || target === 2)
            page.keepRowInView(view, row)
        Qt.callLater(function () {
            const item = view.itemAtIndex(row)
            if (item)
                item.moveButton(button).control.forceActiveFocus()
        })
    }
    // One row above the target shows at the top, or one below it at the bottom, scrolled
    // over 180 ms with an ease-out curve.
    function keepRowInView(view, row) {
        const t = 64 * row
        const o = view.contentY - view.originY
        const h = view.height
        let to = o
        if (o > t - 64)
            to = t - 64
        else if (o + h < t + 128)
            to = t + 128 - h
        to = Math.max(0, Math.min(to, view.contentHeight - h))
        if (to === o)
            return
        scroll.stop()
        scroll.target = view
        scroll.to = to + view.originY
        scroll.start()
    }
    NumberAnimation {
        id: scroll
        property: "contentY"
        duration: 180
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }
    function focusFirstRow() {
        const view = page.editor.countryView ? countryList : ownList
        const item = view.itemAtIndex(0)
        if (item)
            item.tick.forceActiveFocus()
    }
    Connections {
        target: page.editor
        function onLoadChanged() { if (!page.editor.loading && !page.editor.failed) Qt.callLater(page.focusFirstRow) }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.categoriesOf(page.sectionTitle)
        onBack: page.ports.closePage()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.editor.loading
        running: visible
    }
    LoadErrorRetry {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 8
        visible: page.editor.failed && !page.editor.loading
        error: page.editor.errorPanel
        onVisibleChanged: if (visible) Qt.callLater(takeFocus)
        onRetry: page.editor.load()
    }

    component MoveButtons: Row {
        id: buttons
        // Inline components do not see the page's ids.
        property Item host
        property ListView view
        property int row
        property int last
        property bool country: false
        function button(t) { return repeater.itemAt(t) }
        spacing: 2
        Repeater {
            id: repeater
            model: 4
            LineButton {
                required property int index
                objectName: (buttons.country ? "countryMove-" : "categoryMove-") + buttons.row + "-" + index
                text: buttons.host.moveIcons[index]
                enabled: index < 2 ? buttons.row > 0 : buttons.row < buttons.last
                control.ToolTip.visible: control.activeFocus
                control.ToolTip.text: buttons.host.moveTips[index]
                onActivated: {
                    // The move rebuilds the rows, this button's among them: read everything first.
                    const host = buttons.host, view = buttons.view, row = buttons.row, last = buttons.last
                    const target = index
                    const r = buttons.country ? host.editor.moveCountry(row, target) : host.editor.move(row, target)
                    host.focusAfterMove(view, target === 0 || target === 3 ? row : r, target, last)
                }
            }
        }
    }

    ArrowNavigator {
      visible: !page.editor.loading && !page.editor.failed
      anchors.fill: parent
      anchors.topMargin: header.y + header.height + 12
      anchors.leftMargin: 16; anchors.rightMargin: 16
      controller: page.editor.countryView ? countryList : ownList
      Column {
        id: body
        anchors.fill: parent
        spacing: 8
        Row {
            visible: page.editor.countryViewOffered
            spacing: 8
            LineButton {
                objectName: "viewCountries"
                text: L.countries
                filled: page.editor.countryView
                onActivated: page.editor.countryView = true
            }
            LineButton {
                objectName: "viewCategories"
                text: L.categoriesSegment
                filled: !page.editor.countryView
                onActivated: page.editor.countryView = false
            }
        }
        Text {
            visible: !page.editor.countryView
            width: parent.width
            text: L.categoryOrderHint
            color: Theme.textQuiet; font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        ListView {
            id: ownList
            objectName: "categoryList"
            visible: !page.editor.countryView
            width: parent.width
            height: body.height - y
            clip: true
            model: page.editor.rows
            keyNavigationEnabled: false
            delegate: Item {
                id: rowItem
                required property var modelData
                required property int index
                property alias tick: tickBox
                function moveButton(t) { return moves.button(t) }
                width: ownList.width
                height: 64
                TvFocusable {
                    id: tickFrame
                    anchors.verticalCenter: parent.verticalCenter
                    borderRadius: 8
                    padding: 2
                    CheckBox {
                        id: tickBox
                        objectName: "categoryTick-" + rowItem.index
                        activeFocusOnTab: true
                        focus: true
                        checked: !rowItem.modelData.hidden
                        onToggled: page.editor.setVisible(rowItem.index, checked)
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                event.accepted = true
                                toggle()
                                toggled()
                            }
                        }
                    }
                }
                Column {
                    anchors.left: tickFrame.right; anchors.leftMargin: 8
                    anchors.right: moves.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "categoryName-" + rowItem.index
                        width: parent.width
                        text: rowItem.modelData.name
                        color: rowItem.modelData.hidden ? Theme.textFaint : Theme.textColor
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: rowItem.modelData.count >= 0
                        text: rowItem.modelData.count
                        color: Theme.textQuiet; font.pixelSize: 12
                    }
                }
                MoveButtons {
                    id: moves
                    anchors.right: dragHandle.left; anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    host: page
                    view: ownList
                    row: rowItem.index
                    last: ownList.count - 1
                }
                // Dragging the handle carries the row; where it is let go, it goes in.
                transform: Translate { y: dragHandle.offset }
                z: dragHandle.pressed ? 10 : 0
                Text {
                    id: dragHandle
                    objectName: "categoryDrag-" + rowItem.index
                    property real offset: 0
                    property real startY: 0
                    readonly property alias pressed: dragArea.pressed
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    horizontalAlignment: Text.AlignHCenter
                    text: "≡"
                    color: Theme.textQuiet; font.pixelSize: 24
                    MouseArea {
                        id: dragArea
                        anchors.fill: parent
                        anchors.margins: -8
                        cursorShape: Qt.SizeVerCursor
                        onPressed: (mouse) => { dragHandle.startY = mapToItem(ownList, 0, mouse.y).y; dragHandle.offset = 0 }
                        preventStealing: true
                        // The row moves with the pointer, and this area with it: its own
                        // offset comes off the mapped position.
                        onPositionChanged: (mouse) => {
                            dragHandle.offset = mapToItem(ownList, 0, mouse.y).y - dragHandle.offset - dragHandle.startY
                        }
                        onReleased: {
                            const drop = Math.round((rowItem.y + dragHandle.offset) / 64)
                            dragHandle.offset = 0
                            page.editor.dropAt(rowItem.index, drop)
                        }
                        onCanceled: dragHandle.offset = 0
                    }
                }
            }
        }
        ListView {
            id: countryList
            objectName: "countryList"
            visible: page.editor.countryView
            width: parent.width
            height: body.height - y
            clip: true
            model: page.editor.countryRows
            keyNavigationEnabled: false
            delegate: Item {
                id: countryItem
                objectName: "land-" + index
                required property var modelData
                required property int index
                property alias tick: countryTick
                function moveButton(t) { return countryMoves.button(t) }
                width: countryList.width
                height: 64
                TvFocusable {
                    id: countryFrame
                    anchors.verticalCenter: parent.verticalCenter
                    borderRadius: 8
                    padding: 2
                    CheckBox {
                        id: countryTick
                        objectName: "countryTick-" + countryItem.index
                        activeFocusOnTab: true
                        focus: true
                        tristate: true
                        checkState: countryItem.modelData.state === "on" ? Qt.Checked
                                  : (countryItem.modelData.state === "off" ? Qt.Unchecked : Qt.PartiallyChecked)
                        nextCheckState: function () { return checkState }
                        onClicked: page.editor.toggleCountry(countryItem.index)
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                event.accepted = true
                                page.editor.toggleCountry(countryItem.index)
                            }
                        }
                    }
                }
                Column {
                    anchors.left: countryFrame.right; anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "countryCode-" + countryItem.index
                        text: countryItem.modelData.code
                        color: Theme.textColor; font.pixelSize: 15; font.weight: 600
                    }
                    Text { text: countryItem.modelData.size; color: Theme.textQuiet; font.pixelSize: 12 }
                }
                MoveButtons {
                    id: countryMoves
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    host: page
                    view: countryList
                    row: countryItem.index
                    last: countryList.count - 1
                    country: true
                }
            }
        }
    }
    }
}
