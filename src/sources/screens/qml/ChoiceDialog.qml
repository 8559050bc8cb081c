import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// A modal card over the page: a title, its content, a text button that cancels and the main
// button, which takes the focus when the dialog opens unless a field inside already has it.
FocusScope {
    id: dialog
    property string title: ""
    property string confirmText: L.okLabel
    property string cancelText: L.cancel
    default property alias content: body.data
    property Item firstFocus: null
    signal accepted()
    signal rejected()
    // The text button, before the dialog counts as rejected.
    signal cancelled()
    function open() {
        visible = true
        forceActiveFocus()
        Qt.callLater(function () { (dialog.firstFocus ? dialog.firstFocus : confirm.control).forceActiveFocus() })
    }
    function close() { visible = false }
    visible: false
    anchors.fill: parent
    z: 20
    Keys.onEscapePressed: (event) => { event.accepted = true; dialog.close(); dialog.rejected() }
    Keys.onBackPressed: (event) => { event.accepted = true; dialog.close(); dialog.rejected() }
    Rectangle { anchors.fill: parent; color: Theme.scrim }
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(560, dialog.width - 48)
        height: Math.min(column.implicitHeight + 48, dialog.height - 48)
        radius: 16
        color: Theme.cardBackground
        border.color: Theme.cardOutline
        ArrowNavigator {
          anchors.fill: parent
          anchors.margins: 24
          controller: dialogList
          Flickable {
            id: dialogList
            anchors.fill: parent
            contentHeight: column.implicitHeight
            clip: true
            Column {
                id: column
                width: parent.width
                spacing: 16
                Text {
                    objectName: "dialogTitle"
                    width: parent.width
                    text: dialog.title
                    color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                    wrapMode: Text.Wrap
                }
                Column { id: body; width: parent.width; spacing: 12 }
                Row {
                    anchors.right: parent.right
                    spacing: 12
                    LineButton {
                        objectName: "dialogCancel"
                        text: dialog.cancelText
                        onActivated: { dialog.cancelled(); dialog.close(); dialog.rejected() }
                    }
                    LineButton {
                        id: confirm
                        objectName: "dialogConfirm"
                        text: dialog.confirmText
                        filled: true
                        onActivated: { dialog.close(); dialog.accepted() }
                    }
                }
            }
          }
        }
    }
}
