import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The navigation bar below the pages outside TV mode: the rail's sections without lines.
Rectangle {
    id: bar
    property MainShellState state
    implicitHeight: 64
    color: "#FF1B1712"
    Row {
        anchors.fill: parent
        Repeater {
            model: bar.state ? bar.state.railSections : []
            delegate: Item {
                required property int modelData
                required property int index
                width: bar.width / Math.max(1, bar.state.railSections.length)
                height: bar.height
                property bool selected: index === bar.state.bottomBarIndex() + 0 * bar.state.revision
                Rectangle {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 8, 96); height: 32; radius: 16
                    color: parent.selected ? "#55F2A33C" : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    visible: bar.width >= 600
                    text: bar.state.sectionLabel(modelData)
                    color: parent.selected ? "#FFF5E9D7" : "#B3F5E9D7"
                    font.pixelSize: 13; font.weight: parent.selected ? 700 : 400
                }
                MouseArea { anchors.fill: parent; onClicked: bar.state.selectSection(modelData) }
            }
        }
    }
}
