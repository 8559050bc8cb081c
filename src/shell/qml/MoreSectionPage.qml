import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// Section 9: the sections that are not on the rail, then the multiview tile.
Rectangle {
    id: page
    property MainShellState state
    color: "#FF100D0A"
    Text {
        id: title
        x: 16; y: 12
        text: page.state.sectionLabel(9)
        color: "#FFF5E9D7"; font.pixelSize: 22; font.weight: 700
    }
    ListView {
        anchors.fill: parent
        anchors.topMargin: title.height + 24
        anchors.margins: 16
        spacing: 10
        clip: true
        header: Text {
            visible: page.state.moreSections.length === 0
            height: visible ? implicitHeight + 18 : 0
            text: L.allSectionsInSidebar
            color: "#FFF5E9D7"; font.pixelSize: 15
            leftPadding: 4; topPadding: 4
        }
        model: page.state.moreSections.concat([-1])
        delegate: Rectangle {
            required property int modelData
            width: ListView.view.width
            height: 64
            radius: 14
            color: activeFocus ? "#44FFFFFF" : "#22F5E9D7"
            Column {
                x: 20; anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: modelData < 0 ? L.multiviewTitle : page.state.sectionLabel(modelData)
                    color: "#FFF5E9D7"; font.pixelSize: 17; font.weight: 700
                }
                Text {
                    text: modelData < 0 ? L.multiviewDescription : page.state.sectionDescription(modelData)
                    visible: text.length > 0
                    color: "#B3F5E9D7"; font.pixelSize: 13
                }
            }
            Text { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter
                   text: "›"; color: "#FFF5E9D7"; font.pixelSize: 24 }
            MouseArea {
                anchors.fill: parent
                onClicked: modelData < 0 ? page.state.openMultiview() : page.state.selectSection(modelData)
            }
        }
    }
}
