import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The access group: the lines with their state, the way into the account details and a
// pointer to legal public playlists. Every change happens on the pages it opens; the list
// follows the settings when they come back.
Rectangle {
    id: page
    objectName: "accessSettingsPage"
    color: Theme.background
    required property SourceScreenPorts ports
    readonly property AccessSettingsState overview: ports.makeAccessOverview(page)
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.ports.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.ports.closePage() }
    Component.onCompleted: Qt.callLater(function () { editorTile.control.forceActiveFocus() })
    StackView.onActivated: page.overview.refresh()

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.accessTitle
        onBack: page.ports.closePage()
    }

    ContentFocusScope {
        key: "gruppe-zugaenge"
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
                    spacing: 8
                    SettingsTile {
                        objectName: "accessVpnTile"
                        visible: page.overview.hasVpn
                        icon: "🛡"
                        title: L.vpnTile
                        subtitle: page.overview.vpnSubtitle
                        onActivated: page.ports.openPage("VpnPage")
                    }
                    Item { width: 1; height: 6 }
                    Text {
                        text: L.playlistsHeading
                        color: Theme.textColor; font.pixelSize: 18; font.weight: 700
                    }
                    Text {
                        objectName: "noPlaylistYet"
                        visible: page.overview.entries.length === 0
                        width: parent.width
                        text: L.noPlaylistCreatedYet
                        color: Theme.textQuiet; font.pixelSize: 14
                        wrapMode: Text.Wrap
                        bottomPadding: 10
                    }
                    Repeater {
                        model: page.overview.entries
                        SettingsTile {
                            required property var modelData
                            required property int index
                            objectName: "accessLine-" + index
                            icon: modelData.active ? "☑" : "☰"
                            title: modelData.title
                            subtitle: modelData.subtitle
                            onActivated: page.ports.openPage("SourceEditorPage")
                        }
                    }
                    SettingsTile {
                        id: editorTile
                        objectName: "accessEditorTile"
                        icon: "🔗"
                        title: L.addOrChangePlaylist
                        subtitle: page.overview.editorSubtitle
                        onActivated: page.ports.openPage("SourceEditorPage")
                    }
                    SettingsTile {
                        objectName: "legalPlaylistsTile"
                        icon: "🌐"
                        title: L.findLegalPlaylistsHere
                        subtitle: L.legalPlaylistsSubtitle
                        onActivated: legalDialog.open()
                    }
                }
            }
        }
    }

    ChoiceDialog {
        id: legalDialog
        objectName: "legalPlaylistsDialog"
        title: L.findLegalPlaylists
        cancelText: L.openInBrowser
        confirmText: L.close
        onCancelled: page.overview.openPublicList()
        onRejected: editorTile.control.forceActiveFocus()
        onAccepted: editorTile.control.forceActiveFocus()
        Text {
            width: parent.width
            text: L.legalPlaylistsText
            color: Theme.textColor; font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: 176; height: 176
            color: Theme.white
            QrCode {
                objectName: "legalPlaylistsQr"
                anchors.fill: parent
                anchors.margins: 8
                text: page.overview.publicListAddress
            }
        }
        TextEdit {
            objectName: "legalPlaylistsAddress"
            width: parent.width
            readOnly: true
            selectByMouse: true
            text: page.overview.publicListAddress
            color: Theme.textColor
            font.family: "monospace"; font.pixelSize: 12
        }
    }
}
