import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources
import Telvar.Recordings

// Where recordings and downloads are stored: the current place, the folder picker, the way
// back to the default folder, and a note on USB sticks. A folder that cannot be written to is
// refused with a dialog and the old place stays.
Rectangle {
    id: page
    objectName: "recordingsFolderSettingsPage"
    color: Theme.background
    required property RecordingsScreens screens
    property RecordingsFolderSettingsState state: screens.makeFolderSettings()

    Component.onCompleted: chooseTile.control.forceActiveFocus()
    Component.onDestruction: state.close()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            page.state.requestClose()
        }
    }

    Connections {
        target: page.state
        function onRefused(text) { refusal.text = text; refusal.open() }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.sectionRecordings
        onBack: page.state.requestClose()
    }

    ArrowNavigator {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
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
                Row {
                    width: parent.width
                    spacing: 14
                    Text { text: "📁"; font.pixelSize: 24; color: Theme.textColor; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: parent.width - 40
                        Text { text: L.currentStorageLocation; color: Theme.textColor; font.pixelSize: 16; font.weight: 600 }
                        Text { objectName: "recordingsFolderSubtitle"; width: parent.width; text: page.state.subtitle; color: Theme.textQuiet; font.pixelSize: 13; wrapMode: Text.WrapAnywhere }
                    }
                }
                SettingsTile {
                    id: chooseTile
                    objectName: "recordingsChooseFolder"
                    icon: "⇪"
                    title: L.chooseFolder
                    subtitle: L.usbSticksToo
                    onActivated: page.state.choose()
                }
                SettingsTile {
                    objectName: "recordingsFolderReset"
                    visible: page.state.path !== ""
                    icon: "↺"
                    title: L.backToDefault
                    onActivated: { page.state.reset(); chooseTile.control.forceActiveFocus() }
                }
                Item { width: 1; height: 8 }
                Text {
                    width: parent.width
                    text: L.androidAllFilesNote
                    color: Theme.textFaint; font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The refusal: one filled OK button that holds the focus.
    FocusScope {
        id: refusal
        objectName: "folderRefusedDialog"
        property string text: ""
        function open() { visible = true; Qt.callLater(() => okButton.control.forceActiveFocus()) }
        function close() { visible = false; chooseTile.control.forceActiveFocus() }
        visible: false
        anchors.fill: parent
        z: 20
        Keys.onEscapePressed: (event) => { event.accepted = true; refusal.close() }
        Keys.onBackPressed: (event) => { event.accepted = true; refusal.close() }
        Rectangle { anchors.fill: parent; color: Theme.scrim }
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(560, parent.width - 48)
            height: box.implicitHeight + 48
            radius: 16
            color: Theme.dialogBackground
            border.color: Theme.dialogOutline
            Column {
                id: box
                x: 24; y: 24
                width: parent.width - 48
                spacing: 16
                Text { width: parent.width; text: L.folderNotWritable; color: Theme.textColor; font.pixelSize: 20; font.weight: 700; wrapMode: Text.Wrap }
                Text { objectName: "folderRefusedText"; width: parent.width; text: refusal.text; color: Theme.textColor; font.pixelSize: 14; wrapMode: Text.Wrap }
                LineButton {
                    id: okButton
                    objectName: "folderRefusedOk"
                    anchors.right: parent.right
                    text: L.okLabel
                    filled: true
                    onActivated: refusal.close()
                }
            }
        }
    }
}
