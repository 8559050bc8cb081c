import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The navigation rail of the TV layout: the brand header and the profile entry as the brand
// places them, one entry per section in the profile's order, the access lines merged in
// above the catalogue sections of the active line.
FocusScope {
    id: rail
    property MainShellState state
    // Entry -2 is the profile entry.
    function focusEntry(entry) {
        if (entry === -2) {
            const p = rail.state.brand.railHeaderProfile ? headerProfile : footerProfile
            if (p.visible) p.takeFocus()
            return
        }
        for (let i = 0; i < entries.count; ++i) {
            const item = entries.itemAt(i)
            if (item && item.entry === entry) { item.takeFocus(); return }
        }
    }
    onActiveFocusChanged: if (state) state.railKeys.railFocused = activeFocus
    Rectangle { anchors.fill: parent; color: Theme.railBackground; Behavior on color { ColorAnimation { duration: Theme.colourAnimationMs } } }
    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.height
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 0
            BrandHeader {
                id: brandHeader
                objectName: "railBrandHeader"
                width: parent.width
                brand: rail.state.brand
                visible: rail.state.brand.railHeaderBrand
            }
            ProfileEntry {
                id: headerProfile
                objectName: "railHeaderProfile"
                width: parent.width
                state: rail.state
                visible: rail.state.brand.railHeaderProfile
            }
            Rectangle {
                visible: brandHeader.visible || headerProfile.visible
                x: 10; width: parent.width - 20; height: 1; color: Theme.divider
            }
            Item { width: 1; height: 6 }
            Repeater {
                id: entries
                model: rail.state ? rail.state.railEntries : []
                delegate: Item {
                    id: entryItem
                    required property int modelData
                    property int entry: modelData
                    property bool isLine: entry >= Section.LineEntryBase
                    property bool selected: isLine ? (entry - Section.LineEntryBase) === rail.state.activeLineIndex
                                                   : entry === rail.state.selectedEntry
                    function takeFocus() { node.forceActiveFocus() }
                    width: column.width
                    height: frame.height + (isLine ? 10 : 4)
                    TvFocusable {
                        id: frame
                        x: 6; y: entryItem.isLine ? 8 : 2
                        width: parent.width - 12
                        height: body.height + 2 * inset
                        borderRadius: entryItem.isLine ? 10 : 12
                        scrollIntoView: true
                        padding: 0
                        Item {
                            id: node
                            objectName: entryItem.isLine ? "rail-line-" + (entryItem.entry - Section.LineEntryBase) : "rail-" + entryItem.entry
                            width: frame.width - 2 * frame.inset
                            height: body.height
                            activeFocusOnTab: true
                            Component.onCompleted: rail.state.setRailNode(entryItem.entry, node)
                            Keys.onPressed: (event) => {
                                event.accepted = rail.state.railKeys.railKey(event.key, event.isAutoRepeat, entryItem.entry, false)
                            }
                            Rectangle {
                                id: body
                                objectName: "rail-body-" + entryItem.entry
                                width: parent.width
                                height: entryItem.isLine ? Math.max(lineLabel.height, 18) + 12 : sectionColumn.height + 20
                                radius: entryItem.isLine ? 10 : 12
                                color: !entryItem.isLine && entryItem.selected ? Theme.railIndicator : "transparent"
                                Rectangle {
                                    visible: entryItem.isLine
                                    anchors.bottom: parent.bottom
                                    width: parent.width; height: 2
                                    color: entryItem.selected ? Theme.highlight : Theme.textHairline
                                }
                                Column {
                                    id: sectionColumn
                                    visible: !entryItem.isLine
                                    anchors.centerIn: parent
                                    width: parent.width - 8
                                    spacing: 4
                                    SectionIcon {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        section: entryItem.isLine ? -1 : entryItem.entry
                                        filled: entryItem.selected
                                        size: 26
                                        color: entryItem.selected ? Theme.railSelected : Theme.railUnselectedIcon
                                    }
                                    Text {
                                        width: parent.width
                                        horizontalAlignment: Text.AlignHCenter
                                        wrapMode: Text.Wrap; maximumLineCount: 2
                                        text: entryItem.isLine ? "" : rail.state.sectionLabel(entryItem.entry)
                                        color: entryItem.selected ? Theme.railSelected : Theme.railUnselectedIcon
                                        font.pixelSize: 12; font.weight: entryItem.selected ? 700 : 400
                                        lineHeight: 1.15
                                    }
                                }
                                Row {
                                    visible: entryItem.isLine
                                    x: 4; anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text {
                                        width: 18; horizontalAlignment: Text.AlignHCenter
                                        text: entryItem.selected ? "▾" : (entryItem.LayoutMirroring.enabled ? "◂" : "▸")
                                        color: entryItem.selected ? Theme.highlight : Theme.railUnselectedIcon
                                        font.pixelSize: 18
                                    }
                                    Text {
                                        id: lineLabel
                                        width: body.width - 8 - 20
                                        text: entryItem.isLine ? rail.state.lineName(entryItem.entry - Section.LineEntryBase) : ""
                                        color: Theme.textColor
                                        elide: Text.ElideRight; wrapMode: Text.Wrap; maximumLineCount: 2
                                        font.pixelSize: 12; font.weight: entryItem.selected ? 700 : 500
                                        lineHeight: 1.15
                                    }
                                }
                                MouseArea { anchors.fill: parent; onClicked: rail.state.activateRailEntry(entryItem.entry) }
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 8 }
            Rectangle {
                visible: footerProfile.visible
                x: 10; width: parent.width - 20; height: 1; color: Theme.divider
            }
            Item { visible: footerProfile.visible; width: 1; height: 6 }
            ProfileEntry {
                id: footerProfile
                objectName: "railFooterProfile"
                width: parent.width
                state: rail.state
                visible: rail.state.brand.railFooterProfile
            }
        }
    }
}
