import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The folder and file pickers' page, usable by remote control: the storage roots as chips,
// the folder's path and its entries. It closes with the chosen path; Back closes it without
// one. The folder picker (`folderChooser`) adds "This one" and "Scan again", always shows its
// roots and starts in `startFolder`; the file picker lists the files of `extensions`, which
// in `folderMode` are shown but cannot be chosen.
Rectangle {
    id: page
    property bool folderChooser: false
    property string startFolder: ""
    property string title: ""
    property var extensions: []
    property bool folderMode: false
    color: Theme.background
    focus: true
    property string shownFolder: ""
    FileBrowser { id: browser; extensions: page.extensions }
    Component.onCompleted: browser.init(folderChooser ? startFolder : "")
    function choose(path) { App.navigator.closeRoute(page, path) }
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }
    Connections {
        target: browser
        // Each folder opens with the focus on its first entry.
        function onChanged() {
            if (browser.currentFolder === page.shownFolder)
                return
            page.shownFolder = browser.currentFolder
            Qt.callLater(() => { const first = entries.firstVisible(); if (first) first.forceActiveFocus() })
        }
    }

    Row {
        id: header
        x: 16; y: 14
        width: parent.width - 32
        Text {
            objectName: "pickerTitle"
            width: parent.width - (thisOne.visible ? thisOne.width : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
        }
    }

    Column {
        id: top
        x: 16; y: header.y + header.height + 8
        width: parent.width - 32
        spacing: 8
        Text {
            objectName: "pickerPath"
            width: parent.width
            text: browser.currentFolder !== "" ? browser.currentFolder : "…"
            elide: Text.ElideMiddle
            color: Theme.textColor; font.pixelSize: 15; font.weight: 600
        }
        Text {
            objectName: "pickerError"
            width: parent.width
            visible: browser.errorText !== ""
            text: browser.errorText
            wrapMode: Text.Wrap
            color: Theme.error; font.pixelSize: 14
        }
        Row {
            id: roots
            objectName: "pickerRoots"
            function focusFirst() {
                for (let i = 0; i < children.length; ++i)
                    if (children[i].visible && children[i].name !== undefined) {
                        children[i].forceActiveFocus()
                        return true
                    }
                return false
            }
            Keys.onDownPressed: (event) => { entryRegion.forceActiveFocus(); event.accepted = true }
            Keys.onLeftPressed: (event) => { event.accepted = true; moveAlong(-1) }
            Keys.onRightPressed: (event) => { event.accepted = true; moveAlong(1) }
            function moveAlong(step) {
                const chips = []
                for (let i = 0; i < children.length; ++i)
                    if (children[i].visible && children[i].name !== undefined)
                        chips.push(children[i])
                const at = chips.findIndex(c => c.activeFocus)
                const next = chips[at + (LayoutMirroring.enabled ? -step : step)]
                if (next)
                    next.forceActiveFocus()
            }
            visible: page.folderChooser || browser.roots.length > 1
            spacing: 8
            Repeater {
                model: browser.roots
                delegate: PickerRow {
                    required property var modelData
                    required property int index
                    name: "pickerRoot-" + index
                    width: Math.max(140, implicitWidth)
                    // The folder picker names the kind of storage; the file picker the place.
                    readonly property bool internal: page.folderChooser ? modelData.kind === "internal"
                                                                        : modelData.path.indexOf("emulated") >= 0
                    symbol: internal ? "▯" : (modelData.kind === "computer" && page.folderChooser ? "⌂" : "⏏")
                    text: internal ? L.internalStorage
                                   : page.folderChooser ? (modelData.kind === "removable" ? L.removableStorage(modelData.label) : modelData.label)
                                                        : modelData.path.substring(modelData.path.lastIndexOf("/") + 1) || modelData.path
                    onActivated: browser.open(modelData.path)
                }
            }
            PickerRow {
                name: "pickerScanAgain"
                visible: page.folderChooser
                width: 180
                enabled: !browser.rootsLoading
                symbol: browser.rootsLoading ? "◌" : "⟳"
                text: L.scanAgain
                onActivated: browser.loadRoots()
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.cardOutline }
    }

    ArrowNavigator {
        id: entryRegion
        anchors.fill: parent
        anchors.topMargin: top.y + top.height + 8
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
        controller: list
        // Up past the first entry reaches the storage roots, Down from there comes back.
        Keys.onUpPressed: (event) => { event.accepted = roots.visible && roots.focusFirst() }
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: entries.height
            clip: true
            Column {
                id: entries
                width: list.width
                function firstVisible() {
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].visible && children[i].name !== undefined)
                            return children[i]
                    return null
                }
                spacing: 6
                PickerRow {
                    id: firstRow
                    name: "pickerUseFolder"
                    visible: (page.folderMode || page.folderChooser) && browser.currentFolder !== ""
                    symbol: "✓"
                    text: L.useThisFolder
                    onActivated: page.choose(browser.currentFolder)
                }
                PickerRow {
                    name: "pickerParent"
                    visible: browser.parentFolder !== ""
                    symbol: "↑"
                    text: L.parentFolder
                    onActivated: browser.open(browser.parentFolder)
                }
                Repeater {
                    model: browser.folders
                    delegate: PickerRow {
                        required property var modelData
                        required property int index
                        name: "pickerFolder-" + modelData.name
                        symbol: "❐"
                        text: modelData.name
                        chevron: true
                        onActivated: browser.open(modelData.path)
                    }
                }
                Repeater {
                    model: browser.files
                    delegate: PickerRow {
                        required property var modelData
                        required property int index
                        name: "pickerFile-" + modelData.name
                        enabled: !page.folderMode
                        symbol: "≣"
                        text: modelData.name
                        onActivated: page.choose(modelData.path)
                    }
                }
                Text {
                    objectName: "pickerEmpty"
                    width: parent.width
                    visible: browser.folders.length === 0 && browser.files.length === 0
                             && browser.errorText === "" && browser.currentFolder !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.folderChooser ? L.noSubfolders : page.folderMode ? L.folderIsEmpty : L.noMatchingFiles
                    color: Theme.textQuiet; font.pixelSize: 14
                }
            }
        }
    }
}
