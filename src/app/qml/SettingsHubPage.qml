import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell
import Telvar.Support

// The settings section: the tiles of the settings pages this build has, then the note and the
// version line. In a kids profile the lock card stands alone until an adult PIN opens the
// list, or a warning card tells that the settings stand open. In the shell the page has a way
// back to the content; pushed on its own (from the error screen) Back closes it.
Rectangle {
    id: hub
    objectName: "settingsHubPage"
    // Set by the shell: back to the last content section.
    property var onBack: null
    // On the root stack by itself rather than inside the shell.
    readonly property bool onStack: StackView.view !== null
    readonly property var hubState: App.settingsHub
    color: Theme.background
    focus: true

    // The tiles in the order the user sees them. Adding a settings page to the hub is one
    // entry here: `shown` is the tile's own condition, and a tile whose page this build does
    // not register stays hidden whatever it says.
    readonly property var tiles: [
        {
            key: "extra", symbol: "✦", page: "ExtraContentPage", shown: true,
            title: L.extraContent,
            summary: hub.hubState.radio ? L.sectionRadio : L.extraContentAllOff
        },
        {
            key: "profiles", symbol: "☺", page: "ProfilesPage", shown: true,
            title: L.profilesTitle,
            summary: L.profilesTileSubtitle
        },
        {
            key: "access", symbol: "⇆", page: "AccessSettingsPage", shown: true,
            title: L.accessTitle,
            summary: L.accessTileSubtitle
        },
        {
            key: "subcategories", symbol: "☰", page: "CategoryManagerPage", shown: true,
            title: L.manageSubcategories,
            summary: L.showHidePerSection
        },
        {
            key: "playback", symbol: "▶", page: "PlaybackSettingsPage", shown: true,
            title: L.playbackTitle,
            summary: L.playbackTileSubtitle
        },
        {
            key: "recordings", symbol: "📁", page: "RecordingsFolderSettingsPage", shown: true,
            title: L.sectionRecordings,
            summary: hub.hubState.recordingsPath !== "" ? hub.hubState.recordingsPath : L.recordingsFolderDefault("IPTV-Aufnahmen")
        },
        {
            key: "support", symbol: "⛑", page: "SupportGroupPage", shown: true,
            title: L.supportTitle,
            summary: L.supportTileSubtitle
        },
        {
            key: "supportChat", symbol: "💬", page: "SupportChatPage", shown: true,
            title: L.supportChatTitle,
            summary: L.supportChatTileSubtitle
        },
        {
            key: "licences", symbol: "▤", page: "LicencePage", shown: true,
            title: L.openSourceLicences,
            summary: L.licenceTextsOfAllComponents
        }
    ]
    readonly property var shownTiles: tiles.filter(t => t.shown && App.navigator.hasPage(t.page))

    // Opens a tile's page on the root stack; the hub's values follow the stores, so it shows
    // the current ones when the page closes.
    function openTile(page) {
        App.navigator.push(page)
    }

    // The first control that can act: focus entering the section lands there.
    property Item firstControl: hub.hubState.locked ? lockCard : (warningAction.visible ? warningAction : (tileRepeater.count > 0 ? tileRepeater.itemAt(0) : null))
    onFirstControlChanged: if (firstControl) FocusRegistry.registerCategoryNode("settings", firstControl)
    Component.onCompleted: if (firstControl) FocusRegistry.registerCategoryNode("settings", firstControl)
    Component.onDestruction: if (firstControl) FocusRegistry.unregisterCategoryNode("settings", firstControl)

    Connections {
        target: ShellStatus
        function onShownSectionChanged() { hub.hubState.shownSectionChanged() }
    }
    Connections {
        target: hub.hubState
        // The lock closed again: the pages opened from the hub close with it.
        function onRelocked() {
            pinField.text = ""
            if (!hub.onStack)
                App.navigator.popToFirst()
        }
        function onPinRejected(message) {
            pinField.text = ""
            App.showRootMessage(message, 4000)
        }
        function onChanged() {
            if (!hub.hubState.locked && pinField.activeFocus && hub.firstControl)
                hub.firstControl.forceActiveFocus()
        }
    }

    // Inside the shell Back belongs to the shell; pushed on its own the hub closes.
    Keys.onEscapePressed: (event) => { event.accepted = hub.onStack && App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = hub.onStack && App.navigator.pop() }

    // One card: symbol, title, text and a forward chevron, activated by OK, Enter or a click.
    component HubCard: TvFocusable {
        id: card
        // The name of the control that takes the focus inside the frame.
        property string name
        property string symbol
        property string title
        property string text
        property int textLines: 2
        property color fill: Theme.cardBackground
        property color foreground: Theme.textColor
        property bool chevron: true
        // The support chat's unread counter, for the support tile's badge.
        property QtObject unread: null
        signal activated()
        width: parent ? parent.width : 0
        height: cardBody.height + 2 * inset
        borderRadius: 14
        scrollIntoView: true
        padding: 0
        Item {
        objectName: card.name
        width: cardBody.width; height: cardBody.height
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: card.title
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                card.activated()
                event.accepted = true
            }
        }
        Rectangle {
            id: cardBody
            width: card.width - 2 * card.inset
            height: Math.max(cardColumn.height, 32) + 28
            radius: 14
            color: card.fill
            border.width: 1; border.color: Theme.cardOutline
            ChatUnreadBadge {
                id: cardSymbol
                objectName: card.name + "-badge"
                counter: card.unread
                anchors.left: parent.left; anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: card.symbol
                    color: card.foreground; font.pixelSize: 28; font.family: "DejaVu Sans"
                }
            }
            Column {
                id: cardColumn
                anchors.left: cardSymbol.right; anchors.leftMargin: 16
                anchors.right: cardChevron.left; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: card.name + "-title"
                    width: parent.width
                    text: card.title
                    color: card.foreground; font.pixelSize: 17; font.weight: 600
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: card.name + "-summary"
                    width: parent.width
                    visible: text !== ""
                    text: card.text
                    color: card.foreground; opacity: 0.75; font.pixelSize: 13
                    wrapMode: Text.Wrap; maximumLineCount: card.textLines; elide: Text.ElideRight
                }
            }
            Text {
                id: cardChevron
                anchors.right: parent.right; anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: card.chevron
                text: "›" // drawn mirrored in right-to-left text
                color: card.foreground; font.pixelSize: 24
            }
            MouseArea { anchors.fill: parent; onClicked: card.activated() }
        }
        }
    }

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
        id: contentScope
        key: "settings"
        // Back from a page opened here, the focus comes to the region itself: on to the
        // first control, as when the section is entered.
        onActiveFocusChanged: if (activeFocus) Qt.callLater(() => {
            if (contentScope.Window.activeFocusItem === contentScope && hub.firstControl)
                hub.firstControl.forceActiveFocus()
        })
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

                    // Locked: the lock card and nothing else; activating it asks for the PIN.
                    HubCard {
                        id: lockCard
                        name: hub.firstControl === lockCard ? "settings-first" : "settings-lock"
                        visible: hub.hubState.locked
                        symbol: "⊠"
                        title: L.openWithPin
                        text: L.openWithPinText
                        textLines: 3
                        onActivated: { pinRow.visible = true; pinField.forceActiveFocus() }
                    }
                    Row {
                        id: pinRow
                        visible: false
                        spacing: 12
                        width: parent.width
                        TextField {
                            id: pinField
                            objectName: "settingsPin"
                            visible: hub.hubState.locked
                            width: 220
                            echoMode: TextInput.Password
                            inputMethodHints: Qt.ImhDigitsOnly
                            placeholderText: L.pinLabel
                            enabled: !hub.hubState.pinChecking
                            onAccepted: hub.hubState.unlockWithPin(text)
                            Keys.onEscapePressed: (event) => { pinRow.visible = false; lockCard.forceActiveFocus(); event.accepted = true }
                        }
                    }

                    // The warning card: the settings stand open, or profiles lead into them
                    // without a PIN. Its action opens the profile pages once this build has them.
                    Rectangle {
                        id: warningCard
                        objectName: "settingsWarning"
                        visible: hub.hubState.warning !== ""
                        width: parent.width
                        height: warningColumn.height + 28
                        radius: 14
                        color: Theme.errorContainer
                        Column {
                            id: warningColumn
                            x: 16; y: 14
                            width: parent.width - 32
                            spacing: 8
                            Text {
                                objectName: "settingsWarningTitle"
                                width: parent.width
                                text: "⚠  " + (hub.hubState.warning === "open" ? L.settingsOpenInKidsTitle : L.profilesWithoutPinTitle)
                                color: Theme.onErrorContainer; font.pixelSize: 16; font.weight: 700
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "settingsWarningText"
                                width: parent.width
                                text: hub.hubState.warning === "open" ? L.settingsOpenInKidsText
                                                                   : L.profilesWithoutPinText(hub.hubState.unprotectedNames)
                                color: Theme.onErrorContainer; font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                            HubCard {
                                id: warningAction
                                name: hub.firstControl === warningAction ? "settings-first" : "settings-warning-action"
                                visible: App.navigator.hasPage(hub.hubState.warningPage)
                                symbol: "⌨"
                                title: L.giveAdultProfilePin
                                text: ""
                                fill: "transparent"
                                foreground: Theme.onErrorContainer
                                onActivated: hub.openTile(hub.hubState.warningPage)
                            }
                        }
                    }

                    Repeater {
                        id: tileRepeater
                        // By count: the tiles' texts change with the settings they sum up,
                        // the cards (and the focus on them) stay.
                        model: hub.hubState.locked ? 0 : hub.shownTiles.length
                        delegate: HubCard {
                            id: tile
                            required property int index
                            readonly property var modelData: hub.shownTiles[index] || ({})
                            name: hub.firstControl === tile ? "settings-first" : "settings-tile-" + modelData.key
                            symbol: modelData.symbol
                            title: modelData.title
                            text: modelData.summary
                            unread: modelData.key === "supportChat" ? App.supportUnread : null
                            onActivated: hub.openTile(modelData.page)
                        }
                    }
                    Item { width: 1; height: 12; visible: !hub.hubState.locked }
                    Text {
                        objectName: "settingsNote"
                        visible: !hub.hubState.locked
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: L.noContentNotice
                        color: Theme.textFaint; font.pixelSize: 12
                    }
                    Text {
                        objectName: "settingsVersion"
                        visible: !hub.hubState.locked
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
