import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Playback
import Telvar.Live

// Several pictures at once: the places of the current layout, each tile's picture drawn by
// its own video surface (which follows its tile when the tile moves), the top bar, the hint
// of the first seconds, the tile menu and the layout picker. Every key goes to the screen.
FocusScope {
    id: page
    objectName: "multiviewPage"
    required property MultiviewScreen screen
    focus: true

    Component.onCompleted: page.forceActiveFocus()
    StackView.onActivated: page.forceActiveFocus()
    Component.onDestruction: screen.dispose()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            page.screen.back()
            event.accepted = true
            return
        }
        event.accepted = page.screen.onKey(event.key, event.isAutoRepeat)
    }

    Connections {
        target: page.screen
        function onMenuRequested(place) {
            menu.place = place
            menu.heading = page.screen.menuTitle(place)
            menu.entries = page.screen.menuEntries(place)
            menu.open()
        }
        function onLayoutPickerRequested() {
            layoutSheet.entries = page.screen.layoutEntries()
            layoutSheet.open()
        }
        function onFocusBack() { page.forceActiveFocus() }
    }

    KeepAwakeMarker {
        anchors.fill: parent
        active: page.screen.anyRunning
    }

    Rectangle { anchors.fill: parent; color: Theme.black }

    Item {
        id: stage
        objectName: "multiview-stage"
        anchors.fill: parent
        // The rectangles follow the stage's real shape (a window is rarely exactly 16:9).
        onWidthChanged: page.screen.setStageSize(width, height)
        onHeightChanged: page.screen.setStageSize(width, height)
        Component.onCompleted: page.screen.setStageSize(width, height)

        // The places: background, and what an empty place offers.
        Repeater {
            model: 4
            delegate: Rectangle {
                id: place
                required property int index
                readonly property var entry: page.screen.places[index]
                objectName: "multiview-place-" + index
                visible: entry.visible
                x: entry.rect.x * stage.width; y: entry.rect.y * stage.height
                width: entry.rect.w * stage.width; height: entry.rect.h * stage.height
                z: index * 3
                color: Theme.black
                clip: true

                Column {
                    anchors.centerIn: parent
                    width: Math.min(360, parent.width - 16)
                    visible: !place.entry.occupied
                    spacing: 8
                    scale: Math.min(1, parent.height / Math.max(1, implicitHeight + 16))
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "\u2795"
                        color: Theme.white
                        font.pixelSize: 36
                    }
                    Text {
                        objectName: "multiview-empty-text-" + place.index
                        visible: !(page.screen.layout === 4 && place.index >= 1)
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: L.multiviewEmptyPlace
                        color: Theme.white
                        font.pixelSize: 16
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton) page.screen.longPress(place.index)
                        else page.screen.tap(place.index)
                    }
                    onPressAndHold: page.screen.longPress(place.index)
                }
            }
        }

        // The tiles' pictures, one surface per tile for its whole life.
        Repeater {
            model: 4
            delegate: Item {
                id: tile
                required property int index
                readonly property var entry: page.screen.surfaces[index]
                readonly property bool shown: entry.place >= 0 && entry.visible === true
                objectName: "multiview-tile-" + index
                visible: shown
                x: shown ? entry.rect.x * stage.width : 0
                y: shown ? entry.rect.y * stage.height : 0
                width: shown ? entry.rect.w * stage.width : 0
                height: shown ? entry.rect.h * stage.height : 0
                z: shown ? entry.place * 3 + 1 : -1
                clip: true

                VideoView {
                    anchors.fill: parent
                    visible: tile.entry.player !== null && tile.entry.player !== undefined
                    controller: tile.entry.player ? tile.entry.player : null
                    subtitlesInView: false
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    running: tile.shown && tile.entry.state === "laedt"
                    visible: running
                }
                Text {
                    objectName: "multiview-error-" + tile.index
                    anchors.centerIn: parent
                    width: parent.width - 24
                    visible: tile.entry.state === "fehler"
                    text: tile.entry.errorText || ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.white
                    font.pixelSize: 16
                }
                // The label: sound on or off, and the title.
                Rectangle {
                    visible: !tile.entry.controls
                    anchors.left: parent.left; anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: Math.min(labelRow.implicitWidth + 16, parent.width - 16)
                    height: labelRow.implicitHeight + 8
                    radius: 6
                    color: Theme.alpha(Theme.black, 0.6)
                    Row {
                        id: labelRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text { text: tile.entry.sound ? "\uD83D\uDD0A" : "\uD83D\uDD07"; color: Theme.white; font.pixelSize: 14 }
                        Text {
                            objectName: "multiview-title-" + tile.index
                            text: tile.entry.title || ""
                            width: Math.min(implicitWidth, tile.width - 60)
                            maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                            color: Theme.white; font.pixelSize: 14
                        }
                    }
                }
                // The controls of a film or episode tile.
                Rectangle {
                    objectName: "multiview-controls-" + tile.index
                    visible: tile.entry.controls === true
                    anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
                    height: controls.implicitHeight + 16
                    color: Theme.alpha(Theme.black, 0.7)
                    Column {
                        id: controls
                        anchors.centerIn: parent
                        width: Math.min(520, parent.width - 16)
                        spacing: 4
                        Text {
                            width: parent.width
                            text: tile.entry.title || ""
                            maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                            color: Theme.white; font.pixelSize: 14
                        }
                        ProgressBar {
                            width: parent.width
                            indeterminate: !(tile.entry.progress >= 0)
                            value: tile.entry.progress >= 0 ? tile.entry.progress : 0
                        }
                        Item {
                            width: parent.width
                            height: buttons.height
                            Text {
                                objectName: "multiview-position-" + tile.index
                                anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter
                                text: tile.entry.positionText || ""; color: Theme.white; font.pixelSize: 13
                            }
                            Row {
                                id: buttons
                                anchors.centerIn: parent
                                spacing: 12
                                RoundButton { text: "\u21BA10"; onClicked: page.screen.tileControl(tile.entry.place, "zurueck"); focusPolicy: Qt.NoFocus }
                                RoundButton {
                                    text: tile.entry.playing ? "\u23F8" : "\u25B6"
                                    font.pixelSize: 20
                                    onClicked: page.screen.tileControl(tile.entry.place, "pause")
                                    focusPolicy: Qt.NoFocus
                                }
                                RoundButton { text: "30\u21BB"; onClicked: page.screen.tileControl(tile.entry.place, "vor"); focusPolicy: Qt.NoFocus }
                            }
                            Text {
                                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                                text: tile.entry.durationText || ""; color: Theme.white; font.pixelSize: 13
                            }
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !tile.entry.controls
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton) page.screen.longPress(tile.entry.place)
                        else page.screen.tap(tile.entry.place)
                    }
                    onPressAndHold: page.screen.longPress(tile.entry.place)
                }
            }
        }

        // The frames: the sound tile's in the accent colour while the focus is on the tiles.
        Repeater {
            model: 4
            delegate: Rectangle {
                required property int index
                readonly property var entry: page.screen.places[index]
                readonly property bool framed: entry.sound && page.screen.topBarFocus < 0
                objectName: "multiview-frame-" + index
                visible: entry.visible
                x: entry.rect.x * stage.width; y: entry.rect.y * stage.height
                width: entry.rect.w * stage.width; height: entry.rect.h * stage.height
                z: index * 3 + 2
                color: "transparent"
                border.width: framed ? 3 : 1
                border.color: framed ? Theme.primary : Theme.alpha(Theme.white, entry.small ? 0.54 : 0.12)
            }
        }
    }

    // Messages of the sports ticker and the support, at the foot of the pictures.
    TickerBar {
        objectName: "multiviewTickerBar"
        active: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 15
    }

    // The top bar.
    Rectangle {
        objectName: "multiview-topbar"
        anchors.top: parent.top; anchors.right: parent.right
        anchors.topMargin: 8; anchors.rightMargin: 8
        width: topRow.implicitWidth + 12; height: topRow.implicitHeight + 12
        radius: height / 2
        color: Theme.alpha(Theme.black, 0.5)
        z: 20
        Row {
            id: topRow
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                model: page.screen.topButtons
                delegate: RoundButton {
                    required property var modelData
                    required property int index
                    objectName: "multiview-top-" + modelData.key
                    focusPolicy: Qt.NoFocus
                    text: modelData.key === "beenden" ? "\u2715" : "\u25A6"
                    font.pixelSize: 18
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.label
                    onClicked: page.screen.pressTopButton(index)
                    background: Rectangle {
                        radius: width / 2
                        color: Theme.alpha(Theme.black, 0.4)
                        border.width: 3
                        border.color: modelData.focused ? Theme.primary : "transparent"
                    }
                    contentItem: Text {
                        text: parent.text; color: Theme.white; font: parent.font
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    // The hint of the first seconds.
    Rectangle {
        objectName: "multiview-hint"
        visible: page.screen.hintVisible
        anchors.top: parent.top; anchors.left: parent.left
        anchors.topMargin: 12; anchors.leftMargin: 12
        width: Math.max(100, parent.width - 12 - 160)
        height: hintText.implicitHeight + 20
        radius: 8
        color: Theme.alpha(Theme.black, 0.75)
        z: 20
        Text {
            id: hintText
            anchors.fill: parent; anchors.margins: 10
            text: page.screen.hintText
            wrapMode: Text.Wrap
            color: Theme.white; font.pixelSize: 14
        }
    }

    // A sheet from the bottom edge with a list of entries.
    component Sheet: Popup {
        id: sheet
        property var entries: []
        property string heading: ""
        property int initialFocus: 0
        signal chose(var entry)
        modal: true
        parent: Overlay.overlay
        width: page.width
        height: Math.min(page.height * 0.8, sheetColumn.implicitHeight + topPadding + bottomPadding)
        x: 0
        y: page.height - height
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { color: Theme.dialogBackground; border.color: Theme.dialogOutline; radius: 12 }
        onOpened: {
            const row = sheetRows.itemAt(Math.max(0, Math.min(initialFocus, sheetRows.count - 1)))
            if (row) row.takeFocus()
        }
        onClosed: page.forceActiveFocus()
        contentItem: Column {
            id: sheetColumn
            spacing: 4
            Text {
                visible: sheet.heading.length > 0
                width: sheet.availableWidth
                text: sheet.heading
                elide: Text.ElideRight
                color: Theme.textColor
                font.pixelSize: 18; font.weight: 600
            }
            Repeater {
                id: sheetRows
                model: sheet.entries
                delegate: TvFocusable {
                    id: frame
                    required property var modelData
                    required property int index
                    function takeFocus() { node.forceActiveFocus() }
                    width: sheet.availableWidth
                    height: node.implicitHeight + 2 * inset
                    borderRadius: 10
                    padding: 0
                    ItemDelegate {
                        id: node
                        objectName: "multiview-sheet-" + (frame.modelData.key !== undefined ? frame.modelData.key : frame.modelData.layout)
                        width: frame.width - 2 * frame.inset
                        focusPolicy: Qt.StrongFocus
                        contentItem: Row {
                            spacing: 12
                            Text { text: frame.modelData.icon || "\u25A6"; color: node.palette.text; font.pixelSize: 18 }
                            Text { text: frame.modelData.label || frame.modelData.name; color: node.palette.text; font.pixelSize: 16 }
                            Text { visible: frame.modelData.current === true; text: "\u2713"; color: Theme.success; font.pixelSize: 18 }
                        }
                        Keys.onDownPressed: { const n = sheetRows.itemAt(frame.index + 1); if (n) n.takeFocus() }
                        Keys.onUpPressed: { const p = sheetRows.itemAt(frame.index - 1); if (p) p.takeFocus() }
                        Keys.onReturnPressed: sheet.pick(frame.modelData)
                        Keys.onEnterPressed: sheet.pick(frame.modelData)
                        Keys.onPressed: (event) => { if (event.key === Qt.Key_Select) { sheet.pick(frame.modelData); event.accepted = true } }
                        onClicked: sheet.pick(frame.modelData)
                    }
                }
            }
        }
        function pick(entry) {
            close()
            chose(entry)
        }
    }

    Sheet {
        id: menu
        objectName: "multiview-menu"
        property int place: 0
        onChose: (entry) => page.screen.chooseMenuEntry(menu.place, entry.key)
    }
    Sheet {
        id: layoutSheet
        objectName: "multiview-layouts"
        initialFocus: {
            for (let i = 0; i < entries.length; ++i)
                if (entries[i].current) return i
            return 0
        }
        onChose: (entry) => page.screen.chooseLayout(entry.layout)
    }
}
