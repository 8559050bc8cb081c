import QtQuick
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The question before something is deleted or cancelled: a plain cancel button and a filled
// confirm button; Back or Escape counts as cancel. `onYes` runs only on confirm.
ChoiceDialog {
    id: dialog
    property string text: ""
    property var onYes: null
    function ask(title, text, confirmText, cancelText, onYes) {
        dialog.title = title
        dialog.text = text
        dialog.confirmText = confirmText
        dialog.cancelText = cancelText
        dialog.onYes = onYes
        open()
    }
    onAccepted: { const act = dialog.onYes; dialog.onYes = null; if (act) act() }
    onRejected: dialog.onYes = null
    Text {
        objectName: "dialogText"
        width: parent.width
        visible: text !== ""
        text: dialog.text
        color: Theme.textColor; font.pixelSize: 15
        wrapMode: Text.Wrap
    }
}
