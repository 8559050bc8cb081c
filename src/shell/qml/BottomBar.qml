import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// The foot of the shell outside TV mode: the bar of access lines (when two or more stand in
// it), above the navigation bar with the rail's sections, the brand logo of a rebranded
// build and the profile button.
Column {
    id: area
    property MainShellState state
    readonly property bool logoAtEnd: state.logoPos === "unten"
    readonly property bool barLogoShown: state.brandHasLogo && state.rebranded && width >= 480
                                         && logoStart.status !== Image.Error
    readonly property bool profileShown: state.profileCount >= 2

    Rectangle {
        id: lineBar
        objectName: "lineBar"
        visible: area.state.lineBarShown
        width: area.width
        height: visible ? 44 : 0
        color: "#FF1B1712"
        Behavior on color { ColorAnimation { duration: 200 } }
        ListView {
            anchors.fill: parent
            anchors.leftMargin: 10; anchors.rightMargin: 10; anchors.topMargin: 6
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: area.state.lineBarLines
            delegate: Rectangle {
                id: chip
                required property int modelData
                readonly property bool selected: modelData === area.state.activeLineIndex
                objectName: "lineChip-" + modelData
                height: 32; radius: 8
                width: chipRow.implicitWidth + 20
                color: selected ? "#55F2A33C" : "transparent"
                border.width: 1; border.color: selected ? "#FFF2A33C" : "#44F5E9D7"
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text { text: "⎇"; font.pixelSize: 16; color: chip.selected ? "#FFF2A33C" : "#B3F5E9D7" }
                    Text {
                        text: area.state.lineName(chip.modelData)
                        color: "#FFF5E9D7"; font.pixelSize: 13; font.weight: chip.selected ? 700 : 400
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: area.state.switchLineFromRail(100 + chip.modelData) }
            }
        }
    }

    Rectangle {
        id: barRow
        width: area.width
        height: 64
        color: "#FF1B1712"
        Behavior on color { ColorAnimation { duration: 200 } }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Item { visible: area.barLogoShown && !area.logoAtEnd; Layout.preferredWidth: 14 }
            SizedImage {
                id: logoStart
                objectName: "barLogo"
                visible: area.barLogoShown && !area.logoAtEnd
                Layout.preferredWidth: 120; Layout.preferredHeight: 36
                url: area.state.brandHasLogo && area.state.rebranded ? "qrc:/assets/brand/logo.png" : ""
                cacheWidth: 480
            }
            Item { visible: area.barLogoShown && !area.logoAtEnd; Layout.preferredWidth: 6 }
            Item { visible: area.profileShown; Layout.preferredWidth: 10 }
            AbstractButton {
                id: profileButton
                objectName: "profileButton"
                visible: area.profileShown
                implicitWidth: 50; implicitHeight: 50
                ToolTip.visible: hovered
                ToolTip.text: L.switchProfile + " · " + area.state.profileName
                Accessible.name: ToolTip.text
                contentItem: Item {
                    ProfileBadge { anchors.centerIn: parent; name: area.state.profileName; size: 36 }
                }
                background: Rectangle { radius: width / 2; color: profileButton.hovered ? "#22FFFFFF" : "transparent" }
                onClicked: area.state.switchProfile()
            }
            Item { visible: area.profileShown; Layout.preferredWidth: 2 }
            Row {
                id: bar
                objectName: "navigationBar"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Repeater {
                    model: area.state ? area.state.railSections : []
                    delegate: Item {
                        required property int modelData
                        required property int index
                        width: bar.width / Math.max(1, area.state.railSections.length)
                        height: bar.height
                        property bool selected: index === area.state.bottomBarIndex() + 0 * area.state.revision
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 6
                            width: Math.min(parent.width - 8, 64); height: 30; radius: 15
                            color: parent.selected ? "#55F2A33C" : "transparent"
                        }
                        SectionIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: area.width >= 600 ? 9 : 19
                            section: modelData; filled: parent.selected; size: 22
                            color: parent.selected ? "#FFF5E9D7" : "#B3F5E9D7"
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 40
                            visible: area.width >= 600
                            text: area.state.sectionLabel(modelData)
                            color: parent.selected ? "#FFF5E9D7" : "#B3F5E9D7"
                            font.pixelSize: 12; font.weight: parent.selected ? 700 : 400
                        }
                        MouseArea { anchors.fill: parent; onClicked: area.state.selectSection(modelData) }
                    }
                }
            }
            Item { visible: area.barLogoShown && area.logoAtEnd; Layout.preferredWidth: 6 }
            SizedImage {
                objectName: "barLogoEnd"
                visible: area.barLogoShown && area.logoAtEnd
                Layout.preferredWidth: 120; Layout.preferredHeight: 36
                url: logoStart.url
                cacheWidth: 480
            }
            Item { visible: area.barLogoShown && area.logoAtEnd; Layout.preferredWidth: 14 }
        }
    }
}
