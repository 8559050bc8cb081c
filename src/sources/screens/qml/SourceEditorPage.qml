import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// "Account details": the stored lines (switch, show in the bar, rename, remove, add), the
// subscription status of the active line, its Xtream access with the login test on Save, and
// the name shown at the top left.
Rectangle {
    id: page
    objectName: "sourceEditorPage"
    color: Theme.background
    required property SourceScreenPorts ports
    readonly property SourceEditorState editor: ports.makeEditor(page)
    property bool addressErrors: false
    focus: true

    function syncFields() {
        const pairs = [[userField, editor.userText], [passwordField, editor.passwordText],
                       [nameField, editor.displayName], [logoField, editor.logoUrl]]
        for (const p of pairs)
            if (p[0] && p[0].text !== p[1])
                p[0].text = p[1]
    }
    function focusFirst() {
        const first = lineRepeater.count > 0 ? lineRepeater.itemAt(0).entry : newLineButton.control
        first.forceActiveFocus(Qt.OtherFocusReason)
    }
    // After a change rebuilt the list, the focus goes back to the first line unless a
    // dialog or a control of the page still holds it.
    function restoreFocus() {
        if (renameDialog.visible || removeDialog.visible || newLineDialog.visible)
            return
        const f = page.Window.activeFocusItem
        let inside = false
        for (let i = f; i; i = i.parent)
            inside = inside || i === page
        if (!f || !inside || f === page || !f.visible)
            focusFirst()
    }
    Component.onCompleted: { syncFields(); Qt.callLater(focusFirst) }
    Keys.onEscapePressed: (event) => { event.accepted = true; page.ports.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.ports.closePage() }
    Connections {
        target: page.editor
        function onFieldsChanged() {
            page.syncFields()
            // The address rows read the store again.
            addressLoader.active = false
            addressLoader.active = true
        }
        function onMessage(text, ms) { snack.show(text, ms) }
        function onLinesChanged() { Qt.callLater(page.restoreFocus) }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.accountDetails
        onBack: page.ports.closePage()
    }

    ArrowNavigator {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 8
        controller: list
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: column.implicitHeight + 32
            clip: true
            Column {
                id: column
                width: Math.min(760, list.width - 32)
                x: (list.width - width) / 2
                y: 16
                spacing: 14

                // --- the line list ---
                Rectangle {
                    objectName: "lineListCard"
                    width: parent.width
                    height: lineColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.cardBackground
                    border.color: Theme.cardOutline
                    Column {
                        id: lineColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 8
                        Text {
                            text: "☰  " + L.playlistsHeading
                            color: Theme.textColor; font.pixelSize: 18; font.weight: 700
                        }
                        Text {
                            visible: lineRepeater.count >= 2
                            width: parent.width
                            text: L.linesInBarHint
                            color: Theme.textQuiet; font.pixelSize: 13; wrapMode: Text.Wrap
                        }
                        Text {
                            visible: lineRepeater.count >= 1
                            width: parent.width
                            text: L.linesStayInSync
                            color: Theme.textQuiet; font.pixelSize: 13; wrapMode: Text.Wrap
                        }
                        Repeater {
                            id: lineRepeater
                            model: page.editor.lines
                            Column {
                                id: lineRow
                                required property var modelData
                                required property int index
                                property alias entry: entryBody
                                width: lineColumn.width
                                spacing: 2
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    TvFocusable {
                                        objectName: "lineInBar-" + lineRow.index
                                        borderRadius: 8
                                        padding: 4
                                        scrollIntoView: true
                                        anchors.verticalCenter: parent.verticalCenter
                                        CheckBox {
                                            activeFocusOnTab: true
                                            focus: true
                                            checked: lineRow.modelData.inBar
                                            enabled: !lineRow.modelData.active
                                            onToggled: page.editor.setInBar(lineRow.modelData.id, checked)
                                            Keys.onPressed: (event) => {
                                                if (!event.isAutoRepeat && enabled && TvInput.isSelectKey(event.key, event.modifiers)) {
                                                    event.accepted = true
                                                    toggle()
                                                    toggled()
                                                }
                                            }
                                        }
                                    }
                                    TvFocusable {
                                        objectName: "line-" + lineRow.index
                                        width: parent.width - 60
                                        height: entryColumn.implicitHeight + 16 + 2 * inset
                                        padding: 0
                                        Item {
                                            id: entryBody
                                            objectName: "lineEntry-" + lineRow.index
                                            width: parent.width
                                            height: entryColumn.implicitHeight + 16
                                            activeFocusOnTab: true
                                            focus: true
                                            Keys.onPressed: (event) => {
                                                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                                    event.accepted = true
                                                    page.editor.switchTo(lineRow.modelData.id)
                                                }
                                            }
                                            MouseArea { anchors.fill: parent; onClicked: page.editor.switchTo(lineRow.modelData.id) }
                                            Column {
                                                id: entryColumn
                                                x: 8; y: 8
                                                width: parent.width - 90
                                                Text {
                                                    objectName: "lineTitle-" + lineRow.index
                                                    width: parent.width
                                                    text: lineRow.modelData.title
                                                    color: Theme.textColor; font.pixelSize: 16; font.weight: 600
                                                    elide: Text.ElideRight
                                                }
                                                Text {
                                                    objectName: "lineSubtitle-" + lineRow.index
                                                    width: parent.width
                                                    text: lineRow.modelData.subtitle
                                                    color: Theme.textQuiet; font.pixelSize: 13
                                                    wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                                                }
                                            }
                                            Text {
                                                visible: lineRow.modelData.active
                                                anchors.right: parent.right; anchors.rightMargin: 10
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: L.loadedLabel
                                                color: Theme.primary; font.pixelSize: 14; font.weight: 600
                                            }
                                        }
                                    }
                                }
                                Row {
                                    x: 56
                                    spacing: 8
                                    LineButton {
                                        objectName: "lineRename-" + lineRow.index
                                        icon: "✎"
                                        text: L.rename
                                        onActivated: renameDialog.openFor(lineRow.modelData.id)
                                    }
                                    LineButton {
                                        objectName: "lineRemove-" + lineRow.index
                                        icon: "🗑"
                                        text: L.remove
                                        onActivated: removeDialog.openFor(lineRow.modelData.id)
                                    }
                                }
                            }
                        }
                        LineButton {
                            id: newLineButton
                            objectName: "newPlaylist"
                            icon: "+"
                            text: L.newPlaylist
                            onActivated: newLineDialog.openNew()
                        }
                    }
                }

                // --- the subscription status ---
                ProgressBar {
                    visible: page.editor.statusLoading
                    width: parent.width
                    indeterminate: true
                }
                Rectangle {
                    objectName: "accountStatusCard"
                    visible: !page.editor.statusLoading && page.editor.status.shown === true
                    width: parent.width
                    height: statusColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.cardBackground
                    border.color: Theme.cardOutline
                    Column {
                        id: statusColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 4
                        Text {
                            text: (page.editor.status.expired ? "⛔  " : "✔  ") + L.subscriptionStatus
                            color: page.editor.status.expired ? Theme.error : Theme.textColor
                            font.pixelSize: 17; font.weight: 700
                        }
                        Text {
                            objectName: "accountDateLine"
                            visible: text !== ""
                            text: page.editor.status.dateLine || ""
                            color: page.editor.status.expired ? Theme.error : Theme.textColor
                            font.pixelSize: 15; font.weight: 600
                        }
                        Text {
                            visible: text !== ""
                            text: page.editor.status.statusLine || ""
                            color: Theme.textColor; font.pixelSize: 14
                        }
                        Text {
                            visible: text !== ""
                            text: page.editor.status.connectionsLine || ""
                            color: Theme.textColor; font.pixelSize: 14
                        }
                    }
                }

                // --- the sealed line, or the Xtream access ---
                Rectangle {
                    objectName: "sealedBlock"
                    visible: page.editor.sealed
                    width: parent.width
                    height: sealedText.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.color: Theme.textHairline
                    Text {
                        id: sealedText
                        x: 12; y: 12
                        width: parent.width - 24
                        text: "🔒  " + L.lineSealedByProvider
                        color: Theme.textColor; font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    visible: !page.editor.sealed
                    text: L.xtreamCodesAccess
                    color: Theme.textColor; font.pixelSize: 18; font.weight: 700
                }
                Loader {
                    id: addressLoader
                    width: parent.width
                    sourceComponent: AddressRows {
                        width: addressLoader.width
                        rows: page.editor.rows
                        showErrors: page.addressErrors
                    }
                }
                TvTextField {
                    id: userField
                    objectName: "editorUserField"
                    visible: !page.editor.sealed
                    width: parent.width
                    label: L.username
                    inputAction: "next"
                    errorText: page.editor.errors.user || ""
                    onTextChanged: page.editor.userText = text
                }
                Row {
                    visible: !page.editor.sealed
                    width: parent.width
                    spacing: 8
                    TvTextField {
                        id: passwordField
                        objectName: "editorPasswordField"
                        width: parent.width - eye.width - 8
                        label: L.password
                        obscureText: !page.editor.showPassword
                        inputAction: "done"
                        errorText: page.editor.errors.password || ""
                        onTextChanged: page.editor.passwordText = text
                    }
                    TvFocusable {
                        id: eye
                        objectName: "editorPasswordToggle"
                        anchors.bottom: passwordField.bottom
                        borderRadius: 24
                        ToolButton {
                            activeFocusOnTab: true
                            focus: true
                            implicitWidth: 44; implicitHeight: 44
                            contentItem: Text {
                                text: page.editor.showPassword ? "⊘" : "◉"
                                color: Theme.textColor; font.pixelSize: 22
                                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                            }
                            ToolTip.visible: hovered || activeFocus
                            ToolTip.text: page.editor.showPassword ? "Passwort verbergen" : "Passwort anzeigen"
                            onClicked: page.editor.showPassword = !page.editor.showPassword
                            Keys.onPressed: (event) => {
                                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                    event.accepted = true
                                    page.editor.showPassword = !page.editor.showPassword
                                }
                            }
                        }
                    }
                }
                LineButton {
                    objectName: "editorSave"
                    visible: !page.editor.sealed
                    icon: "💾"
                    text: L.save
                    filled: true
                    busy: page.editor.busy
                    enabled: !page.editor.busy
                    onActivated: {
                        page.addressErrors = true
                        page.editor.save()
                    }
                }

                // --- the name at the top left ---
                Rectangle { width: parent.width; height: 1; color: Theme.textHairline }
                Rectangle {
                    width: parent.width
                    height: displayColumn.implicitHeight + 28
                    radius: 12
                    color: Theme.cardBackground
                    border.color: Theme.cardOutline
                    Column {
                        id: displayColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 10
                        Text {
                            text: "🪪  " + L.displayTopLeft
                            color: Theme.textColor; font.pixelSize: 17; font.weight: 700
                        }
                        TvTextField {
                            id: nameField
                            objectName: "displayNameField"
                            width: parent.width
                            label: L.customName
                            placeholderText: L.customNameHint
                            inputAction: "next"
                            onTextChanged: page.editor.displayName = text
                        }
                        TvTextField {
                            id: logoField
                            objectName: "logoUrlField"
                            width: parent.width
                            label: L.logoUrl
                            placeholderText: L.logoUrlHint
                            inputAction: "done"
                            onTextChanged: page.editor.logoUrl = text
                        }
                        LineButton {
                            objectName: "displaySave"
                            icon: "💾"
                            text: L.save
                            filled: true
                            onActivated: page.editor.saveDisplayCard()
                        }
                    }
                }
                Text {
                    width: parent.width
                    text: L.accountDetailsStayLocal
                    color: Theme.textFaint; font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    ChoiceDialog {
        id: renameDialog
        onVisibleChanged: if (!visible) Qt.callLater(page.restoreFocus)
        objectName: "renameDialog"
        property string lineId
        function openFor(id) {
            lineId = id
            renameField.text = page.editor.lineName(id)
            open()
        }
        title: L.renamePlaylist
        confirmText: L.save
        firstFocus: renameField
        onAccepted: page.editor.rename(lineId, renameField.text)
        TvTextField {
            id: renameField
            objectName: "renameField"
            width: parent.width
            label: L.name
            placeholderText: L.renameHint
            inputAction: "done"
        }
    }

    ChoiceDialog {
        id: removeDialog
        onVisibleChanged: if (!visible) Qt.callLater(page.restoreFocus)
        objectName: "removeDialog"
        property string lineId
        property var question: ({})
        function openFor(id) {
            lineId = id
            question = page.editor.removalQuestion(id)
            open()
        }
        title: question.title || ""
        confirmText: L.remove
        onAccepted: page.editor.remove(lineId)
        Text {
            objectName: "removeQuestion"
            width: parent.width
            text: removeDialog.question.text || ""
            color: Theme.textColor; font.pixelSize: 15
            wrapMode: Text.Wrap
        }
    }

    ChoiceDialog {
        id: newLineDialog
        onVisibleChanged: if (!visible) Qt.callLater(page.restoreFocus)
        objectName: "newLineDialog"
        property string kind: "xtream"
        function openNew() {
            kind = "xtream"
            for (const f of [newName, newServer, newUser, newPassword, newList])
                f.text = ""
            open()
        }
        title: L.newPlaylist
        confirmText: L.add
        firstFocus: kindRow.children[0]
        onAccepted: page.editor.addLine({ kind: kind, name: newName.text, server: newServer.text,
                                          user: newUser.text, password: newPassword.text, list: newList.text })
        Row {
            id: kindRow
            spacing: 8
            Repeater {
                model: [["xtream", "Xtream"], ["m3u", "M3U"], ["stalker", "MAC"]]
                LineButton {
                    required property var modelData
                    objectName: "newKind-" + modelData[0]
                    text: modelData[1]
                    filled: newLineDialog.kind === modelData[0]
                    onActivated: newLineDialog.kind = modelData[0]
                }
            }
        }
        TvTextField {
            id: newName
            objectName: "newName"
            width: parent.width
            label: L.name
            inputAction: "next"
        }
        TvTextField {
            id: newList
            objectName: "newList"
            visible: newLineDialog.kind === "m3u"
            width: parent.width
            label: L.m3uListAddress
            placeholderText: "http://provider.example/playlist.m3u"
            inputAction: "done"
        }
        TvTextField {
            id: newServer
            objectName: "newServer"
            visible: newLineDialog.kind !== "m3u"
            width: parent.width
            label: newLineDialog.kind === "stalker" ? "Portal-Adresse" : L.serverUrl
            placeholderText: "http://provider.example:80"
            inputAction: "next"
        }
        TvTextField {
            id: newUser
            objectName: "newUser"
            visible: newLineDialog.kind !== "m3u"
            width: parent.width
            label: newLineDialog.kind === "stalker" ? L.macAddress : L.username
            placeholderText: newLineDialog.kind === "stalker" ? "00:1A:79:12:34:56" : ""
            inputAction: newLineDialog.kind === "stalker" ? "done" : "next"
        }
        TvTextField {
            id: newPassword
            objectName: "newPassword"
            visible: newLineDialog.kind === "xtream"
            width: parent.width
            label: L.password
            obscureText: true
            inputAction: "done"
        }
    }

    MessageBar { id: snack; objectName: "editorMessage" }
}
