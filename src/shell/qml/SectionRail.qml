import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The navigation rail of the TV layout: one entry per section in the profile's order, the
// access lines merged in above the catalogue sections of the active line.
FocusScope {
    id: rail
    property MainShellState state
    function focusEntry(entry) {
        for (let i = 0; i < entries.count; ++i) {
            const item = entries.itemAt(i)
            if (item && item.entry === entry) { item.forceActiveFocus(); return }
        }
    }
    onActiveFocusChanged: if (state) state.railFocused = activeFocus
    Rectangle { anchors.fill: parent; color: "#FF15120F" }
    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        clip: true
        Column {
            id: column
            width: parent.width
            topPadding: 6
            spacing: 0
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Telvar"
                color: "#FFF5E9D7"
                font.pixelSize: 19; font.weight: 800; font.letterSpacing: 3
                elide: Text.ElideRight
                topPadding: 12; bottomPadding: 8
            }
            Rectangle { x: 10; width: parent.width - 20; height: 1; color: "#33F5E9D7" }
            Item { width: 1; height: 6 }
            Repeater {
                id: entries
                model: rail.state ? rail.state.railEntries : []
                delegate: Item {
                    id: entryItem
                    required property int modelData
                    property int entry: modelData
                    property bool isLine: entry >= 100
                    property bool selected: isLine ? (entry - 100) === rail.state.activeLineIndex
                                                   : entry === rail.state.selectedEntry
                    width: column.width
                    height: body.height + (isLine ? 10 : 4)
                    activeFocusOnTab: true
                    Component.onCompleted: rail.state.setRailNode(entry, entryItem)
                    Keys.onPressed: (event) => {
                        event.accepted = rail.state.railKey(event.key, event.isAutoRepeat, entry, false)
                    }
                    Rectangle {
                        id: body
                        x: 6; y: entryItem.isLine ? 8 : 2
                        width: parent.width - 12
                        height: entryItem.isLine ? lineLabel.height + 12 : sectionLabel.height + 20
                        radius: entryItem.isLine ? 10 : 12
                        color: !entryItem.isLine && entryItem.selected ? "#FFF2A33C" : "transparent"
                        border.width: entryItem.activeFocus ? 4 : 0
                        border.color: "white"
                        Rectangle {
                            visible: entryItem.isLine
                            anchors.bottom: parent.bottom
                            width: parent.width; height: 2
                            color: entryItem.selected ? "#FFF2A33C" : "#44F5E9D7"
                        }
                        Text {
                            id: sectionLabel
                            visible: !entryItem.isLine
                            anchors.centerIn: parent
                            width: parent.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap; maximumLineCount: 2
                            text: entryItem.isLine ? "" : rail.state.sectionLabel(entryItem.entry)
                            color: entryItem.selected ? "#FF1A1207" : "#B3F5E9D7"
                            font.pixelSize: 12; font.weight: entryItem.selected ? 700 : 400
                            lineHeight: 1.15
                        }
                        Text {
                            id: lineLabel
                            visible: entryItem.isLine
                            anchors.verticalCenter: parent.verticalCenter
                            x: 4; width: parent.width - 8
                            text: (entryItem.selected ? "▾ " : "▸ ") + (entryItem.isLine ? rail.state.lineName(entryItem.entry - 100) : "")
                            color: "#FFF5E9D7"
                            elide: Text.ElideRight; wrapMode: Text.Wrap; maximumLineCount: 2
                            font.pixelSize: 12; font.weight: entryItem.selected ? 700 : 500
                        }
                        MouseArea { anchors.fill: parent; onClicked: rail.state.activateRailEntry(entryItem.entry) }
                    }
                }
            }
        }
    }
}
