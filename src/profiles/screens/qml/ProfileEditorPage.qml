import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell
import Telvar.Sources

// The editor of one profile: switch to it, its name and picture, its look and start options,
// the order of its categories and its start page, the kids switch, its PIN (set, change,
// remove) or, for a kids profile, its maximum age rating and allowed categories; deleting it.
// Every entry shows the current value; protected edits ask their PIN first.
Rectangle {
    id: page
    objectName: "profileEditorPage"
    color: Theme.background
    required property ProfileManager manager
    readonly property var profile: manager.edited
    readonly property string profileId: profile.id !== undefined ? profile.id : ""
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.manager.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.manager.closePage() }
    Component.onCompleted: Qt.callLater(page.focusFirst)
    function focusFirst() {
        const first = switchTile.visible ? switchTile : nameTile
        first.control.forceActiveFocus()
    }

    Connections {
        target: page.manager
        function onPinWanted(place, title) {
            if (place !== page)
                return
            askPin.title = title
            askPin.open()
        }
        function onGranted(place, action, id) {
            if (place !== page)
                return
            if (action === "rename") {
                nameField.text = page.profile.name
                renameDialog.open()
            } else if (action === "avatar") {
                clipartDialog.open()
            } else if (action === "setPin") {
                newPin.title = page.manager.newPinTitle(id)
                newPin.open()
            } else if (action === "maxAgeRating") {
                ageDialog.title = page.manager.maxAgeRatingTitle(id)
                ageDialog.open()
            } else if (action === "delete") {
                deleteDialog.title = page.manager.deleteTitle(id)
                deleteDialog.open()
            }
        }
        function onDeleted(id) {
            if (id === page.profileId)
                page.manager.closePage()
        }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: page.profile.name !== undefined ? page.profile.name : ""
        onBack: page.manager.closePage()
    }

    ContentFocusScope {
        key: "gruppe-profil"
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
                    ProfileAvatar {
                        objectName: "editorAvatar"
                        anchors.horizontalCenter: parent.horizontalCenter
                        avatarIndex: page.profile.avatarIndex !== undefined ? page.profile.avatarIndex : 0
                        radiusPx: 42
                    }
                    Item { width: 1; height: 8 }
                    Text {
                        objectName: "editorActive"
                        visible: page.profile.active === true
                        text: "✓  " + L.activeProfile
                        color: Theme.success; font.pixelSize: 16
                    }
                    SettingsTile {
                        id: switchTile
                        objectName: "editorSwitch"
                        visible: page.profile.active === false
                        icon: "⇄"
                        title: L.switchToThisProfile
                        onActivated: page.manager.request(page, "switch", page.profileId)
                    }
                    SettingsTile {
                        id: nameTile
                        objectName: "editorName"
                        icon: "✎"
                        title: L.changeName
                        subtitle: page.profile.name !== undefined ? page.profile.name : ""
                        onActivated: page.manager.request(page, "rename", page.profileId)
                    }
                    SettingsTile {
                        objectName: "editorClipart"
                        icon: "☺"
                        title: L.chooseClipart
                        onActivated: page.manager.request(page, "avatar", page.profileId)
                    }
                    SettingsTile {
                        objectName: "editorDesign"
                        icon: "🎨"
                        title: L.design
                        subtitle: page.profile.designSubtitle !== undefined ? page.profile.designSubtitle : ""
                        onActivated: designDialog.open()
                    }
                    SettingsTile {
                        objectName: "editorAppearance"
                        icon: "▦"
                        title: L.appearance
                        subtitle: page.profile.appearanceSubtitle !== undefined ? page.profile.appearanceSubtitle : ""
                        onActivated: appearanceDialog.open()
                    }
                    SettingsTile {
                        objectName: "editorTileCovers"
                        visible: page.profile.startStyle === "kacheln"
                        icon: page.profile.tileCovers ? "☑" : "☐"
                        title: L.newArrivalsInTiles
                        subtitle: page.profile.tileCovers ? L.newArrivalsInTilesOn : L.newArrivalsInTilesOff
                        onActivated: page.manager.setOption("tileCovers", !page.profile.tileCovers)
                    }
                    SettingsTile {
                        objectName: "editorPreview"
                        icon: page.profile.preview ? "☑" : "☐"
                        title: L.livePreviewPicture
                        subtitle: page.profile.preview ? L.livePreviewPictureOn : L.livePreviewPictureOff
                        onActivated: page.manager.setOption("preview", !page.profile.preview)
                    }
                    SettingsTile {
                        objectName: "editorLanguage"
                        icon: "🌐"
                        title: L.language
                        subtitle: page.profile.languageSubtitle !== undefined ? page.profile.languageSubtitle : ""
                        onActivated: languageDialog.open()
                    }
                    SettingsTile {
                        objectName: "editorStartPage"
                        icon: page.profile.startPage ? "☑" : "☐"
                        title: L.showStartPage
                        subtitle: page.profile.startPage ? L.beginsWithBrowsePage : L.startsAtLiveTv
                        onActivated: page.manager.setOption("startPage", !page.profile.startPage)
                    }
                    SettingsTile {
                        objectName: "editorInstantTv"
                        icon: page.profile.instantTv ? "☑" : "☐"
                        title: L.instantTv
                        subtitle: page.profile.instantTv ? L.instantTvHint : L.startsWithLogoAndProfiles
                        onActivated: page.manager.setOption("instantTv", !page.profile.instantTv)
                    }
                    SettingsTile {
                        objectName: "editorSubcategories"
                        icon: "☰"
                        title: L.manageSubcategories
                        subtitle: L.showHidePerSection
                        onActivated: page.manager.openPageWith("CategoryManagerPage", { profileId: page.profileId })
                    }
                    SettingsTile {
                        objectName: "editorStartSetup"
                        visible: page.profile.startPage === true
                        x: 24; width: parent.width - 24
                        icon: "⚙"
                        title: L.setUpStartPage
                        subtitle: L.setUpStartPageHint
                        onActivated: page.manager.openPageWith("NewArrivalsOptionsPage", {})
                    }
                    SettingsTile {
                        objectName: "editorKids"
                        icon: page.profile.isKids ? "☑" : "☐"
                        title: L.kidsProfile
                        subtitle: L.kidsProfileHint
                        onActivated: page.manager.setKids(page, page.profileId, !page.profile.isKids)
                    }
                    SettingsTile {
                        objectName: "editorPin"
                        visible: page.profile.isKids === false
                        icon: "✱"
                        title: page.profile.hasPin ? L.changePin : L.setPin
                        subtitle: page.profile.hasPin ? L.pinProtected : L.withoutPinAnyone
                        onActivated: page.manager.request(page, "setPin", page.profileId)
                    }
                    SettingsTile {
                        objectName: "editorRemovePin"
                        visible: page.profile.isKids === false && page.profile.hasPin === true
                        icon: "⚐"
                        title: L.removePin
                        onActivated: page.manager.request(page, "removePin", page.profileId)
                    }
                    Rectangle {
                        objectName: "editorTmdbHint"
                        visible: page.profile.isKids === true && !page.manager.hasTmdbKey
                        width: parent.width
                        height: hintColumn.implicitHeight + 24
                        radius: 12
                        color: Theme.cardBackground
                        border.color: Theme.cardOutline
                        Column {
                            id: hintColumn
                            x: 12; y: 12; width: parent.width - 24
                            spacing: 6
                            Text {
                                text: "⚠  " + L.ageLimitNeedsTmdbKey
                                color: Theme.textColor; font.pixelSize: 15; font.bold: true
                                width: parent.width; wrapMode: Text.Wrap
                            }
                            Text {
                                text: L.tmdbAgeHint
                                color: Theme.textQuiet; font.pixelSize: 13
                                width: parent.width; wrapMode: Text.Wrap
                            }
                        }
                    }
                    SettingsTile {
                        objectName: "editorMaxFsk"
                        visible: page.profile.isKids === true
                        icon: "⛨"
                        title: L.maxAgeRating
                        subtitle: L.ageRatingN(page.profile.maxAgeRating !== undefined ? page.profile.maxAgeRating : 0)
                        onActivated: page.manager.request(page, "maxAgeRating", page.profileId)
                    }
                    Repeater {
                        model: page.profile.isKids === true
                               ? [["live", "📺", L.sectionLive], ["vod", "🎬", L.sectionVod], ["series", "🖥", L.sectionSeries]] : []
                        SettingsTile {
                            required property var modelData
                            objectName: "editorAllowed-" + modelData[0]
                            icon: modelData[1]
                            title: L.allowedCategoriesFor(modelData[2])
                            onActivated: page.manager.openPageWith("ProfileCategoriesPage",
                                                                   { kind: "allowed", section: modelData[0], label: modelData[2] })
                        }
                    }
                    SettingsTile {
                        objectName: "editorDelete"
                        visible: page.manager.canDelete
                        icon: "🗑"
                        title: L.deleteProfile
                        onActivated: page.manager.request(page, "delete", page.profileId)
                    }
                }
            }
        }
    }

    ChoiceDialog {
        id: renameDialog
        objectName: "renameDialog"
        title: L.changeName
        confirmText: L.save
        firstFocus: nameField
        onAccepted: { page.manager.rename(page.profileId, nameField.text); Qt.callLater(page.focusFirst) }
        onRejected: Qt.callLater(page.focusFirst)
        TextField {
            id: nameField
            objectName: "renameField"
            width: parent.width
            placeholderText: L.profileNameLabel
            onAccepted: { renameDialog.close(); renameDialog.accepted() }
        }
    }

    ChoiceDialog {
        id: clipartDialog
        objectName: "clipartDialog"
        title: L.choosePictureTitle
        firstFocus: pictures.itemAt(page.profile.avatarIndex !== undefined ? ((page.profile.avatarIndex % 12) + 12) % 12 : 0)
        onRejected: Qt.callLater(page.focusFirst)
        Flow {
            width: 320
            spacing: 8
            Repeater {
                id: pictures
                model: 12
                delegate: AbstractButton {
                    id: picture
                    required property int index
                    objectName: "clipart-" + index
                    width: 56; height: 56
                    activeFocusOnTab: true
                    contentItem: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 54; height: 54; radius: 27
                            color: "transparent"
                            border.width: picture.index === page.profile.avatarIndex ? 3 : (picture.activeFocus ? 2 : 0)
                            border.color: picture.index === page.profile.avatarIndex ? Theme.primary : Theme.textColor
                        }
                        ProfileAvatar { anchors.centerIn: parent; avatarIndex: picture.index; radiusPx: 24 }
                    }
                    background: Item {}
                    function choose() {
                        page.manager.setAvatar(page.profileId, index)
                        clipartDialog.close()
                        Qt.callLater(page.focusFirst)
                    }
                    Keys.onLeftPressed: { const p = pictures.itemAt(index - 1); if (p) p.forceActiveFocus() }
                    Keys.onRightPressed: { const p = pictures.itemAt(index + 1); if (p) p.forceActiveFocus() }
                    Keys.onUpPressed: { const p = pictures.itemAt(index - 5); if (p) p.forceActiveFocus() }
                    Keys.onDownPressed: { const p = pictures.itemAt(index + 5); if (p) p.forceActiveFocus() }
                    Keys.onReturnPressed: choose()
                    Keys.onEnterPressed: choose()
                    onClicked: choose()
                }
            }
        }
    }

    ChoiceDialog {
        id: ageDialog
        objectName: "ageDialog"
        firstFocus: ages.itemAt(0)
        onRejected: Qt.callLater(page.focusFirst)
        Repeater {
            id: ages
            model: [0, 6, 12, 16]
            delegate: SettingsTile {
                required property int modelData
                objectName: "age-" + modelData
                icon: modelData === page.profile.maxAgeRating ? "◉" : "○"
                title: L.ageRatingN(modelData)
                onActivated: {
                    page.manager.setMaxAgeRating(page.profileId, modelData)
                    ageDialog.close()
                    Qt.callLater(page.focusFirst)
                }
            }
        }
    }

    // The Design sheet stays open after a choice and marks the new value.
    ChoiceDialog {
        id: designDialog
        objectName: "designDialog"
        title: L.design
        confirmText: L.okLabel
        firstFocus: designRows.itemAt(0) ? designRows.itemAt(0).control : null
        onAccepted: Qt.callLater(page.focusFirst)
        onRejected: Qt.callLater(page.focusFirst)
        Repeater {
            id: designRows
            model: [{ key: "accent", value: "", label: L.colourLikeDevice, hint: "", colour: "" }]
                   .concat(page.manager.accents.map(a => ({ key: "accent", value: a.name, label: a.label, hint: "", colour: a.colour })))
                   .concat([{ key: "heading", value: "", label: L.glassDesignTitle, hint: "", colour: "" },
                            { key: "glass", value: "", label: L.likeTheDevice, hint: L.choiceFromDeviceSettings, colour: "" },
                            { key: "glass", value: "an", label: L.on, hint: L.glassOnHint, colour: "" },
                            { key: "glass", value: "aus", label: L.off, hint: L.glassOffHint, colour: "" }])
            delegate: SettingsTile {
                required property var modelData
                required property int index
                objectName: "design-" + modelData.key + "-" + (modelData.value === "" ? "device" : modelData.value)
                enabled: modelData.key !== "heading"
                readonly property bool marked: modelData.key !== "heading"
                                               && page.profile[modelData.key] === modelData.value
                icon: modelData.key === "heading" || modelData.colour !== "" ? "" : (marked ? "◉" : "○")
                title: modelData.label
                subtitle: modelData.hint
                onActivated: if (modelData.key !== "heading") page.manager.setOption(modelData.key, modelData.value)
                Rectangle {
                    visible: modelData.colour !== ""
                    x: 22; y: parent.height / 2 - 9
                    width: 18; height: 18; radius: 9
                    color: modelData.colour !== "" ? modelData.colour : "transparent"
                    border.width: parent.marked ? 3 : 0
                    border.color: Theme.textColor
                }
            }
        }
    }

    ChoiceDialog {
        id: appearanceDialog
        objectName: "appearanceDialog"
        title: L.appearance
        firstFocus: appearanceRows.itemAt(0) ? appearanceRows.itemAt(0).control : null
        onRejected: Qt.callLater(page.focusFirst)
        onAccepted: Qt.callLater(page.focusFirst)
        Text {
            width: parent.width
            text: L.appearanceSheetHeading
            color: Theme.textQuiet; font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        Repeater {
            id: appearanceRows
            model: [["", "⟳", L.matchDeviceLook], ["klassisch", "☰", L.optikClassic],
                    ["kacheln", "▦", L.optikTiles], ["kino", "🎭", L.optikCinema]]
            delegate: SettingsTile {
                required property var modelData
                objectName: "appearance-" + (modelData[0] === "" ? "device" : modelData[0])
                icon: (page.profile.appearance === modelData[0] ? "◉ " : "○ ") + modelData[1]
                title: modelData[2]
                onActivated: {
                    appearanceDialog.close()
                    page.manager.setOption("appearance", modelData[0])
                    Qt.callLater(page.focusFirst)
                }
            }
        }
    }

    ChoiceDialog {
        id: languageDialog
        objectName: "languageDialog"
        title: L.language
        firstFocus: languageRows.itemAt(0) ? languageRows.itemAt(0).control : null
        onRejected: Qt.callLater(page.focusFirst)
        onAccepted: Qt.callLater(page.focusFirst)
        Repeater {
            id: languageRows
            model: [{ code: "", label: L.likeTheDevice }].concat(page.manager.languages)
            delegate: SettingsTile {
                required property var modelData
                objectName: "language-" + (modelData.code === "" ? "device" : modelData.code)
                icon: page.profile.lang === modelData.code ? "◉" : "○"
                title: modelData.label
                onActivated: {
                    languageDialog.close()
                    page.manager.setOption("lang", modelData.code)
                    Qt.callLater(page.focusFirst)
                }
            }
        }
    }

    ChoiceDialog {
        id: deleteDialog
        objectName: "editorDeleteDialog"
        confirmText: L.delete_
        onAccepted: page.manager.remove(page.profileId)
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

    PinDialog {
        id: askPin
        parent: Overlay.overlay
        onEntered: (pin) => page.manager.submitPin(page, pin)
        onDismissed: page.manager.cancelPin()
        onClosed: Qt.callLater(page.focusFirst)
    }
    PinDialog {
        id: newPin
        objectName: "newPinDialog"
        parent: Overlay.overlay
        repeat: true
        onEntered: (pin) => page.manager.setPin(page.profileId, pin)
        onClosed: Qt.callLater(page.focusFirst)
    }
}
