import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell
import Telvar.Sources

// The profiles of this device: one card per profile (its editor behind it, and a delete
// button while two or more exist), then "Add profile". Deleting asks the profile's PIN first.
Rectangle {
    id: page
    objectName: "profilesPage"
    color: Theme.background
    required property ProfileManager manager
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.manager.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.manager.closePage() }
    Component.onCompleted: Qt.callLater(function () {
        const first = rows.itemAt(0)
        if (first) first.tile.control.forceActiveFocus()
    })

    property string deleting: ""
    Connections {
        target: page.manager
        function onPinWanted(place, title) {
            if (place !== page)
                return
            askPin.title = title
            askPin.open()
        }
        function onGranted(place, action, id) {
            if (place !== page || action !== "delete")
                return
            page.deleting = id
            deleteDialog.title = page.manager.deleteTitle(id)
            deleteDialog.open()
        }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.profilesTitle
        onBack: page.manager.closePage()
    }

    ContentFocusScope {
        key: "gruppe-profile"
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
                    Repeater {
                        id: rows
                        model: page.manager.profiles
                        delegate: Item {
                            id: row
                            required property var modelData
                            required property int index
                            property alias tile: tile
                            width: column.width
                            height: tile.height
                            SettingsTile {
                                id: tile
                                objectName: "profileRow-" + row.modelData.id
                                width: row.width - (deleteButton.visible ? deleteButton.width + 8 : 0)
                                icon: ""
                                title: row.modelData.name
                                subtitle: row.modelData.tagLine
                                onActivated: page.manager.openEditor(row.modelData.id)
                                ProfileAvatar {
                                    x: 10; anchors.verticalCenter: parent.verticalCenter
                                    avatarIndex: row.modelData.avatarIndex
                                    radiusPx: 18
                                }
                            }
                            LineButton {
                                id: deleteButton
                                objectName: "profileDelete-" + row.modelData.id
                                visible: page.manager.canDelete
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: "🗑"
                                Accessible.name: L.delete_
                                onActivated: page.manager.request(page, "delete", row.modelData.id)
                            }
                        }
                    }
                    SettingsTile {
                        id: addTile
                        objectName: "addProfileTile"
                        icon: "+"
                        title: L.addProfile
                        onActivated: newDialog.start()
                    }
                    Text {
                        objectName: "syncNotSetUp"
                        visible: !page.manager.syncAvailable
                        width: parent.width
                        topPadding: 8
                        text: L.syncNotSetUp
                        color: Theme.textFaint; font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    ChoiceDialog {
        id: newDialog
        objectName: "newProfileDialog"
        title: L.newProfile
        confirmText: L.create
        firstFocus: nameField
        property bool kids: false
        function start() { nameField.text = ""; kids = false; open() }
        onAccepted: { page.manager.create(nameField.text, kids); addTile.control.forceActiveFocus() }
        onRejected: addTile.control.forceActiveFocus()
        TextField {
            id: nameField
            objectName: "newProfileName"
            width: parent.width
            placeholderText: L.profileNameExample
            // The keyboard's done key does not close the dialog.
            Keys.onReturnPressed: (event) => { event.accepted = true; kidsToggle.control.forceActiveFocus() }
            Keys.onDownPressed: kidsToggle.control.forceActiveFocus()
        }
        SettingsTile {
            id: kidsToggle
            objectName: "newProfileKids"
            icon: newDialog.kids ? "☑" : "☐"
            title: L.kidsProfile
            subtitle: L.hidesAdultContent
            onActivated: newDialog.kids = !newDialog.kids
        }
        Text {
            objectName: "newProfileTmdbHint"
            visible: newDialog.kids && !page.manager.hasTmdbKey
            width: parent.width
            text: L.tmdbAgeHint
            color: Theme.errorText; font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    ChoiceDialog {
        id: deleteDialog
        objectName: "deleteProfileDialog"
        confirmText: L.delete_
        onAccepted: { page.manager.remove(page.deleting); Qt.callLater(page.focusFirst) }
        onRejected: Qt.callLater(page.focusFirst)
        Text {
            width: parent.width
            text: L.deleteProfileLoss
            color: Theme.textColor; font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: L.deleteEverywhereNote
            color: Theme.textFaint; font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    function focusFirst() {
        const first = rows.itemAt(0)
        if (first) first.tile.control.forceActiveFocus()
    }

    PinDialog {
        id: askPin
        parent: Overlay.overlay
        onEntered: (pin) => page.manager.submitPin(page, pin)
        onDismissed: page.manager.cancelPin()
        onClosed: Qt.callLater(page.focusFirst)
    }
}
