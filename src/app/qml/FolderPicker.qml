import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// Chooses a folder by remote control: the storage roots as chips, the folder's path and its
// sub-folders. It closes with the chosen folder's path; Back closes it without one.
Rectangle {
    id: page
    objectName: "folderPicker"
    property string startFolder: ""
    color: Theme.background
    focus: true
    property string shownFolder: ""
    FileBrowser { id: browser }
    Component.onCompleted: browser.init(startFolder)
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
            firstRow.forceActiveFocus()
        }
    }

    Row {
        id: header
        x: 16; y: 14
        width: parent.width - 32
        Text {
            objectName: "folderPickerTitle"
            width: parent.width - thisOne.width
            anchors.verticalCenter: parent.verticalCenter
            text: L.chooseFolder
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
        }
        PickerRow {
            id: thisOne
            name: "pickerThisOne"
            width: 200
            visible: browser.currentFolder !== ""
            symbol: "✓"
            text: L.thisOne
            onActivated: page.choose(browser.currentFolder)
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
            spacing: 8
            Repeater {
                model: browser.roots
                delegate: PickerRow {
                    required property var modelData
                    required property int index
                    name: "pickerRoot-" + index
                    width: Math.max(140, implicitWidth)
                    symbol: modelData.kind === "removable" ? "⏏" : (modelData.kind === "internal" ? "▯" : "⌂")
                    text: modelData.kind === "removable" ? L.removableStorage(modelData.label)
                                                         : (modelData.kind === "internal" ? L.internalStorage : modelData.label)
                    onActivated: browser.open(modelData.path)
                }
            }
            PickerRow {
                name: "pickerScanAgain"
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
                spacing: 6
                PickerRow {
                    id: firstRow
                    name: "pickerUseFolder"
                    visible: browser.currentFolder !== ""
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
                Text {
                    objectName: "pickerEmpty"
                    width: parent.width
                    visible: browser.folders.length === 0 && browser.errorText === "" && browser.currentFolder !== ""
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L.noSubfolders
                    color: Theme.textQuiet; font.pixelSize: 14
                }
            }
        }
    }
}
