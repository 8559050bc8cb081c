import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The More section: the sections that are not on the rail, then the multiview tile (while
// this build has the multiview page).
Rectangle {
    id: page
    objectName: "morePage"
    property MainShellState state
    color: Theme.background
    Text {
        id: title
        anchors.left: parent.left; anchors.leftMargin: 16; y: 12
        text: page.state.sectionLabel(Section.More)
        color: Theme.textColor; font.pixelSize: 22; font.weight: 700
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
                    objectName: "moreEmptyText"
                    text: L.allSectionsInSidebar
                    color: Theme.textColor; font.pixelSize: 15
                    leftPadding: 4; topPadding: 4
                }
                model: page.state.multiviewShown ? page.state.moreSections.concat([-1]) : page.state.moreSections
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
                        color: Theme.cardBackground
                        border.width: 1; border.color: Theme.cardOutline
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                                card.choose(); event.accepted = true
                            }
                        }
                        SectionIcon {
                            id: cardIcon
                            anchors.left: parent.left; anchors.leftMargin: 20; anchors.verticalCenter: parent.verticalCenter
                            section: card.modelData < 0 ? Section.More : card.modelData
                            filled: true; size: 34
                            color: Theme.textColor
                        }
                        Column {
                            anchors.left: cardIcon.right; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: card.modelData < 0 ? L.multiviewTitle : page.state.sectionLabel(card.modelData)
                                color: Theme.textColor; font.pixelSize: 17; font.weight: 700
                            }
                            Text {
                                text: card.modelData < 0 ? L.multiviewDescription : page.state.sectionDescription(card.modelData)
                                visible: text.length > 0
                                color: Theme.textQuiet; font.pixelSize: 13
                            }
                        }
                        Text { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter
                               text: "›"; color: Theme.textColor; font.pixelSize: 24 }
                        MouseArea { anchors.fill: parent; onClicked: card.choose() }
                    }
                }
            }
        }
    }
}
