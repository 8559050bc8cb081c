import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The support group of the settings: the card with the update check and the switch for test
// versions. The check runs forced; while it runs the tile shows a spinner and takes no taps.
// When it finds an offer the update dialog follows, otherwise a message says how it went.
Rectangle {
    id: page
    objectName: "supportGroupPage"
    readonly property var flow: App.updates
    color: Theme.background
    focus: true
    Component.onCompleted: Qt.callLater(() => updateTileFocus.forceActiveFocus())
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }

    Text {
        id: title
        objectName: "supportGroupTitle"
        x: 16; y: 16
        text: L.supportTitle
        color: Theme.textColor; font.pixelSize: 22; font.weight: 700
    }

    ContentFocusScope {
        key: "gruppe-support"
        focus: true
        anchors.fill: parent
        anchors.topMargin: title.y + title.height + 12
        anchors.margins: 16
        Rectangle {
            id: card
            width: parent.width
            height: cardColumn.height
            radius: 14
            color: Theme.cardBackground
            border.width: 1; border.color: Theme.cardOutline
            Column {
                id: cardColumn
                width: parent.width
                // Up and Down move between the tile and the switch.
                Keys.onDownPressed: (event) => { event.accepted = true; betaSwitch.control.forceActiveFocus() }
                Keys.onUpPressed: (event) => { event.accepted = true; updateTileFocus.forceActiveFocus() }
                TvFocusable {
                    id: updateTile
                    width: parent.width
                    height: tileBody.height + 2 * inset
                    borderRadius: 14
                    scrollIntoView: true
                    padding: 0
                    Item {
                        id: updateTileFocus
                        objectName: "update-tile"
                        width: tileBody.width; height: tileBody.height
                        focus: true
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: L.checkForUpdates
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                event.accepted = true
                                page.flow.checkNow(page)
                            }
                        }
                        Item {
                            id: tileBody
                            width: updateTile.width - 2 * updateTile.inset
                            height: Math.max(tileText.height, 30) + 28
                            Text {
                                id: tileIcon
                                objectName: "update-tile-icon"
                                visible: !page.flow.tileChecking
                                anchors.left: parent.left; anchors.leftMargin: 18
                                anchors.verticalCenter: parent.verticalCenter
                                width: 30
                                text: "⟳"
                                color: Theme.textColor; font.pixelSize: 30
                            }
                            BusyIndicator {
                                objectName: "update-tile-spinner"
                                visible: page.flow.tileChecking
                                running: visible
                                anchors.centerIn: tileIcon
                                width: 30; height: 30
                            }
                            Column {
                                id: tileText
                                anchors.left: tileIcon.right; anchors.leftMargin: 16
                                anchors.right: parent.right; anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: L.checkForUpdates
                                    color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                                }
                                Text {
                                    objectName: "update-tile-installed"
                                    width: parent.width
                                    text: page.flow.updater.installedLine
                                    color: Theme.textQuiet; font.pixelSize: 13
                                }
                            }
                            MouseArea { anchors.fill: parent; onClicked: page.flow.checkNow(page) }
                        }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.cardOutline }
                SwitchTile {
                    id: betaSwitch
                    objectName: "beta-switch"
                    width: parent.width
                    icon: "⚗"
                    title: L.getTestVersionsFirst
                    subtitle: L.testVersionsExplanation
                    checked: page.flow.betaUpdates
                    onToggledTo: (on) => page.flow.setBetaUpdates(on)
                }
            }
        }
    }
}
