import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Vpn

// The dialog that adds or edits a configuration: name, the import of an .ovpn file, the
// configuration text, the service credentials. Save stores it through the page's state; a
// text the player refuses keeps the dialog open with the reason.
FocusScope {
    id: dialog
    objectName: "vpnConfigEditor"
    required property VpnPageState st
    signal closed()
    visible: st.editorOpen
    anchors.fill: parent
    z: 20
    onVisibleChanged: if (visible) { fill(); Qt.callLater(() => nameField.forceActiveFocus()) }

    function fill() {
        nameField.text = st.editorName
        textArea.text = st.editorText
        userField.text = st.editorUser
        passwordField.text = st.editorPassword
    }
    function cancel() { st.cancelEditor(); dialog.closed() }
    function save() { if (st.saveEditor()) dialog.closed() }

    Connections {
        target: dialog.st
        // The import fills the fields; typing changes the state, which then stays equal.
        function onEditorChanged() {
            if (nameField.text !== dialog.st.editorName) nameField.text = dialog.st.editorName
            if (textArea.text !== dialog.st.editorText) textArea.text = dialog.st.editorText
        }
    }
    Keys.onEscapePressed: (event) => { event.accepted = true; dialog.cancel() }
    Keys.onBackPressed: (event) => { event.accepted = true; dialog.cancel() }
    Rectangle { anchors.fill: parent; color: Theme.scrim }
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(480, dialog.width - 32)
        height: Math.min(column.implicitHeight + 40, dialog.height - 32)
        radius: 16
        color: Theme.dialogBackground
        border.color: Theme.dialogOutline
        // The dialog's own region: moving the focus never finds the page beneath.
        FocusRegion {
          anchors.fill: parent
          anchors.margins: 20
          ArrowNavigator {
            anchors.fill: parent
            controller: list
            Flickable {
                id: list
                anchors.fill: parent
                contentHeight: column.implicitHeight
                clip: true
                Column {
                    id: column
                    width: list.width
                    spacing: 12
                    Text {
                        objectName: "vpnEditorTitle"
                        width: parent.width
                        text: dialog.st.editingExisting ? L.vpnEditTitle : L.vpnAdd
                        color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                    }
                    TvTextField {
                        id: nameField
                        objectName: "vpnEditorName"
                        width: parent.width
                        label: L.vpnNameField
                        inputAction: "next"
                        onTextChanged: dialog.st.editorName = text
                    }
                    VpnButton {
                        objectName: "vpnLoadFile"
                        icon: "📂"
                        text: L.vpnLoadFile
                        onActivated: dialog.st.loadFile()
                    }
                    Text {
                        width: parent.width
                        text: L.vpnConfigField
                        color: textBox.activeFocus ? Theme.primary : Theme.textQuiet
                        font.pixelSize: 13
                    }
                    TvFocusable {
                        id: textBox
                        width: parent.width
                        height: 6 * 20 + 24 + 2 * inset
                        borderRadius: 6
                        padding: 0
                        scrollIntoView: true
                        Rectangle {
                            width: textBox.width - 2 * textBox.inset
                            height: textBox.height - 2 * textBox.inset
                            radius: 6
                            color: "transparent"
                            border.width: textArea.activeFocus ? 2 : 1
                            border.color: textArea.activeFocus ? Theme.fieldFocusedOutline : Theme.fieldOutline
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 4
                                TextArea {
                                    id: textArea
                                    objectName: "vpnEditorText"
                                    focus: true
                                    wrapMode: TextEdit.WrapAnywhere
                                    color: Theme.textColor
                                    font.family: "monospace"; font.pixelSize: 13
                                    background: null
                                    onTextChanged: dialog.st.editorText = text
                                    // Up on the first line and Down on the last leave the text
                                    // for the neighbouring control, as in every other field.
                                    Keys.onPressed: (event) => {
                                        const first = cursorRectangle.y < cursorRectangle.height / 2
                                        const last = cursorRectangle.y + 1.5 * cursorRectangle.height > contentHeight
                                        if ((event.key === Qt.Key_Up && first) || (event.key === Qt.Key_Down && last)) {
                                            event.accepted = true
                                            TvInput.moveFocusFrom(textBox, event.key)
                                        }
                                    }
                                }
                            }
                        }
                    }
                    TvTextField {
                        id: userField
                        objectName: "vpnEditorUser"
                        width: parent.width
                        label: L.vpnUserField
                        inputAction: "next"
                        onTextChanged: dialog.st.editorUser = text
                    }
                    TvTextField {
                        id: passwordField
                        objectName: "vpnEditorPassword"
                        width: parent.width
                        label: L.password
                        obscureText: true
                        onTextChanged: dialog.st.editorPassword = text
                    }
                    Text {
                        objectName: "vpnPasswordUnreadable"
                        width: parent.width
                        visible: dialog.st.editorUnreadable
                        text: L.vpnPasswordUnreadable
                        color: Theme.textQuiet; font.pixelSize: 12
                        wrapMode: Text.Wrap; maximumLineCount: 4; elide: Text.ElideRight
                    }
                    Text {
                        objectName: "vpnEditorError"
                        width: parent.width
                        visible: dialog.st.editorError !== ""
                        text: dialog.st.editorError
                        color: Theme.errorText; font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 12
                        VpnButton {
                            objectName: "vpnEditorCancel"
                            text: L.cancel
                            onActivated: dialog.cancel()
                        }
                        VpnButton {
                            objectName: "vpnEditorSave"
                            text: L.save
                            filled: true
                            onActivated: dialog.save()
                        }
                    }
                }
            }
        }
    }
    }
}
