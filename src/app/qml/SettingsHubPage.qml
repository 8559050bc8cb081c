import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The settings section: a list of tiles, each opening one settings page, then the note and
// the version line. It lists the tiles whose pages this build has; today that is the licence
// page. In the shell it has a way back to the content; pushed on its own (from the error
// screen) Back closes it.
Rectangle {
    id: hub
    objectName: "settingsHubPage"
    // Set by the shell: back to the last content section.
    property var onBack: null
    // On the root stack by itself rather than inside the shell.
    readonly property bool onStack: StackView.view !== null
    color: Theme.background
    focus: true

    // Opens a tile's page on the root stack; the hub shows fresh values when it comes back.
    function openTile(page) {
        App.navigator.push(page)
    }

    Component.onCompleted: FocusRegistry.registerCategoryNode("settings", licenceTile)
    Component.onDestruction: FocusRegistry.unregisterCategoryNode("settings", licenceTile)
    // Inside the shell Back belongs to the shell; pushed on its own the hub closes.
    Keys.onEscapePressed: (event) => { event.accepted = hub.onStack && App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = hub.onStack && App.navigator.pop() }

    Row {
        id: header
        anchors.left: parent.left; anchors.leftMargin: 16
        y: 12
        spacing: 8
        AbstractButton {
            id: backButton
            objectName: "settingsBack"
            visible: hub.onBack !== null
            width: 40; height: 40
            activeFocusOnTab: true
            ToolTip.visible: hovered || activeFocus
            ToolTip.text: L.back
            Accessible.name: L.back
            contentItem: Text {
                text: hub.LayoutMirroring.enabled ? "→" : "←"
                color: Theme.textColor; font.pixelSize: 22
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 20
                color: backButton.activeFocus ? Theme.focusOverlay : "transparent"
                border.width: backButton.activeFocus ? 4 : 0; border.color: Theme.focusOutline
            }
            onClicked: hub.onBack()
            Keys.onReturnPressed: hub.onBack()
            Keys.onEnterPressed: hub.onBack()
        }
        Text {
            objectName: "settingsTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: L.sectionSettings
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
        }
    }

    ContentFocusScope {
        key: "settings"
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
        ArrowNavigator {
            anchors.fill: parent
            controller: list
            Flickable {
                id: list
                anchors.fill: parent
                contentHeight: column.height
                clip: true
                Column {
                    id: column
                    width: list.width
                    spacing: 10
                    TvFocusable {
                        id: tileFrame
                        width: parent.width
                        height: tileBody.height + 2 * inset
                        borderRadius: 14
                        scrollIntoView: true
                        padding: 0
                        Rectangle {
                            id: tileBody
                            width: tileFrame.width - 2 * tileFrame.inset
                            height: tileColumn.height + 28
                            radius: 14
                            color: Theme.cardBackground
                            border.width: 1; border.color: Theme.cardOutline
                            Item {
                                id: licenceTile
                                objectName: "settings-first"
                                anchors.fill: parent
                                activeFocusOnTab: true
                                Accessible.role: Accessible.Button
                                Accessible.name: L.openSourceLicences
                                Keys.onPressed: (event) => {
                                    if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                        hub.openTile("LicencePage")
                                        event.accepted = true
                                    }
                                }
                                Text {
                                    id: tileIcon
                                    anchors.left: parent.left; anchors.leftMargin: 20
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "▤"
                                    color: Theme.textColor; font.pixelSize: 28; font.family: "DejaVu Sans"
                                }
                                Column {
                                    id: tileColumn
                                    anchors.left: tileIcon.right; anchors.leftMargin: 16
                                    anchors.right: chevron.left; anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text {
                                        objectName: "licenceTileTitle"
                                        width: parent.width
                                        text: L.openSourceLicences
                                        color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                                    }
                                    Text {
                                        width: parent.width
                                        text: L.licenceTextsOfAllComponents
                                        color: Theme.textQuiet; font.pixelSize: 13
                                        wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                                    }
                                }
                                Text {
                                    id: chevron
                                    anchors.right: parent.right; anchors.rightMargin: 20
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "›" // drawn mirrored in right-to-left text
                                    color: Theme.textColor; font.pixelSize: 24
                                }
                                MouseArea { anchors.fill: parent; onClicked: hub.openTile("LicencePage") }
                            }
                        }
                    }
                    // The line screens' tiles, each shown while the build has its page.
                    Repeater {
                        model: [["AccessSettingsPage", "🔗", L.accessTitle, L.accessTileSubtitle],
                                ["CategoryManagerPage", "☰", L.manageSubcategories, L.showHidePerSection]]
                        TvFocusable {
                            id: lineTile
                            required property var modelData
                            visible: App.navigator.hasPage(modelData[0])
                            width: parent.width
                            height: visible ? lineTileBody.height + 2 * inset : 0
                            borderRadius: 14
                            scrollIntoView: true
                            padding: 0
                            Rectangle {
                                id: lineTileBody
                                width: lineTile.width - 2 * lineTile.inset
                                height: 72
                                radius: 14
                                color: Theme.cardBackground
                                border.width: 1; border.color: Theme.cardOutline
                                Item {
                                    objectName: "settingsTile-" + lineTile.modelData[0]
                                    anchors.fill: parent
                                    activeFocusOnTab: true
                                    Accessible.role: Accessible.Button
                                    Accessible.name: lineTile.modelData[2]
                                    Keys.onPressed: (event) => {
                                        if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                            hub.openTile(lineTile.modelData[0])
                                            event.accepted = true
                                        }
                                    }
                                    MouseArea { anchors.fill: parent; onClicked: hub.openTile(lineTile.modelData[0]) }
                                    Text {
                                        x: 20; anchors.verticalCenter: parent.verticalCenter
                                        text: lineTile.modelData[1]
                                        color: Theme.textColor; font.pixelSize: 26
                                    }
                                    Column {
                                        x: 64; width: parent.width - 110
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 2
                                        Text {
                                            width: parent.width
                                            text: lineTile.modelData[2]
                                            color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                                        }
                                        Text {
                                            width: parent.width
                                            text: lineTile.modelData[3]
                                            color: Theme.textQuiet; font.pixelSize: 13
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Text {
                                        anchors.right: parent.right; anchors.rightMargin: 20
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "›"
                                        color: Theme.textColor; font.pixelSize: 24
                                    }
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        objectName: "settingsNote"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: L.noContentNotice
                        color: Theme.textFaint; font.pixelSize: 12
                    }
                    Text {
                        objectName: "settingsVersion"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L.aboutLine(App.versionText)
                        color: Theme.textFaint; font.pixelSize: 12
                    }
                }
            }
        }
    }
}
