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
    ContentFocusScope {
        key: "weitere"
        anchors.fill: parent
        anchors.topMargin: title.height + 24
        anchors.margins: 16
        ArrowNavigator {
            anchors.fill: parent
            controller: list
            ListView {
                id: list
                anchors.fill: parent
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
                delegate: TvFocusable {
                    id: card
                    required property int modelData
                    width: ListView.view.width
                    height: 64 + 2 * inset
                    borderRadius: 14
                    scrollIntoView: true
                    padding: 0
                    function choose() {
                        if (modelData < 0) page.state.openMultiview(); else page.state.selectSection(modelData)
                    }
                    Rectangle {
                        id: body
                        objectName: card.modelData < 0 ? "weitere-multiview" : "weitere-" + card.modelData
                        width: card.width - 2 * card.inset
                        height: 64
                        radius: 14
                        activeFocusOnTab: true
                        color: "#22F5E9D7"
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                                        || event.key === Qt.Key_Select)) {
                                card.choose(); event.accepted = true
                            }
                        }
                        SectionIcon {
                            x: 20; anchors.verticalCenter: parent.verticalCenter
                            section: card.modelData < 0 ? 9 : card.modelData
                            filled: true; size: 34
                            color: "#FFF5E9D7"
                        }
                        Column {
                            x: 70; anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: card.modelData < 0 ? L.multiviewTitle : page.state.sectionLabel(card.modelData)
                                color: "#FFF5E9D7"; font.pixelSize: 17; font.weight: 700
                            }
                            Text {
                                text: card.modelData < 0 ? L.multiviewDescription : page.state.sectionDescription(card.modelData)
                                visible: text.length > 0
                                color: "#B3F5E9D7"; font.pixelSize: 13
                            }
                        }
                        Text { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter
                               text: "›"; color: "#FFF5E9D7"; font.pixelSize: 24 }
                        MouseArea { anchors.fill: parent; onClicked: card.choose() }
                    }
                }
            }
        }
    }
}
