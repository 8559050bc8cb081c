import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// Asks for a PIN of four digits, with the caller's title; in repeat mode twice. `entered`
// gives the PIN, `dismissed` a cancel (Cancel, Back or a tap outside).
Dialog {
    id: dialog
    objectName: "pinDialog"
    property bool repeat: false
    property string error: ""
    property bool answered: false
    signal entered(string pin)
    signal dismissed()

    modal: true
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    topPadding: 12

    onAboutToShow: {
        answered = false
        error = ""
        first.text = ""
        second.text = ""
    }
    onOpened: first.forceActiveFocus()
    onClosed: if (!answered) dismissed()

    function submit() {
        if (first.text.length !== 4) {
            error = L.pinNeedsFourDigits
            return
        }
        if (repeat && second.text !== first.text) {
            error = L.pinEntriesDiffer
            return
        }
        answered = true
        const pin = first.text
        close()
        entered(pin)
    }

    component PinField: TextField {
        width: 240
        echoMode: TextInput.Password
        maximumLength: 4
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 24
        font.letterSpacing: 16
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: parent.activeFocus ? 2 : 1
            border.color: parent.activeFocus ? Theme.primary : dialog.palette.mid
        }
        onAccepted: dialog.submit()
    }

    contentItem: Column {
        spacing: 0
        Text { text: L.pinLabel; color: dialog.palette.text; opacity: 0.7; font.pixelSize: 12 }
        PinField {
            id: first
            objectName: "pinField"
            Keys.onDownPressed: (event) => {
                if (dialog.repeat) second.forceActiveFocus(); else confirmButton.forceActiveFocus()
            }
        }
        Item { width: 1; height: 12; visible: dialog.repeat }
        Text { visible: dialog.repeat; text: L.repeatPin; color: dialog.palette.text; opacity: 0.7; font.pixelSize: 12 }
        PinField {
            id: second
            objectName: "pinRepeatField"
            visible: dialog.repeat
            Keys.onUpPressed: first.forceActiveFocus()
            Keys.onDownPressed: confirmButton.forceActiveFocus()
        }
        Item { width: 1; height: 8; visible: dialog.error.length > 0 }
        Text {
            objectName: "pinError"
            visible: dialog.error.length > 0
            width: 240
            wrapMode: Text.Wrap
            text: dialog.error
            color: Theme.errorText
            font.pixelSize: 14
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        rightPadding: 12; bottomPadding: 8
        Button {
            id: confirmButton
            objectName: "pinConfirm"
            text: L.okLabel
            highlighted: true
            Keys.onUpPressed: (dialog.repeat ? second : first).forceActiveFocus()
            Keys.onLeftPressed: cancelButton.forceActiveFocus()
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
            onClicked: dialog.submit()
        }
        Button {
            id: cancelButton
            objectName: "pinCancel"
            text: L.cancel
            flat: true
            Keys.onUpPressed: (dialog.repeat ? second : first).forceActiveFocus()
            Keys.onRightPressed: confirmButton.forceActiveFocus()
            Keys.onReturnPressed: dialog.close()
            Keys.onEnterPressed: dialog.close()
            onClicked: dialog.close()
        }
    }
}
