import QtQuick
import QtQuick.Controls
import Telvar.Shell

// The text field of every form. The field as a whole takes focus without editing; OK (Select,
// Enter, Space) starts editing: the on-screen keyboard in TV mode, else the hardware keyboard.
// Up and Down leave the field while editing, Escape ends editing and stays on the field.
Item {
    id: root
    objectName: "tv-field"

    property alias text: edit.text
    property string label: ""
    property string placeholderText: ""
    property bool obscureText: false
    property bool autofocusField: false
    // "next": a submission moves the focus on, unless the caller handles submissions.
    property string inputAction: "done"
    property bool handlesSubmit: false
    property string errorText: ""
    property color warningColour: Theme.warning
    property real cornerRadius: 4
    readonly property bool hasFocus: activeFocus || edit.activeFocus
    readonly property alias editor: edit
    property Component keyboardComponent: Component { OnScreenKeyboard {} }

    signal edited(string text)
    signal submitted(string text)

    activeFocusOnTab: true
    focus: autofocusField
    implicitWidth: 320
    implicitHeight: labelText.implicitHeight + 4 + frame.height + (errorLine.visible ? errorLine.implicitHeight + 4 : 0)

    function moveFocus(key) {
        TvInput.moveFocusFrom(root, key)
    }

    function startEditing() {
        if (TvInput.tvMode())
            openKeyboard()
        else
            edit.forceActiveFocus(Qt.OtherFocusReason)
    }

    function openKeyboard() {
        const keyboard = keyboardComponent.createObject(root, {
            initialText: edit.text, obscure: root.obscureText, title: root.label })
        keyboard.finished.connect(function(result) {
            if (result === null || result === undefined)
                return
            edit.text = result
            edit.deselect()
            root.forceActiveFocus(Qt.OtherFocusReason)
            root.edited(result)
            root.submitted(result)
            if (!root.handlesSubmit && root.inputAction === "next")
                root.moveFocus(Qt.Key_Down)
        })
        keyboard.open()
    }

    Keys.onPressed: (event) => {
        if (TvInput.isSelectKey(event.key, event.modifiers)) {
            event.accepted = true
            root.startEditing()
        }
    }

    Text {
        id: labelText
        text: root.label
        color: root.hasFocus ? Theme.primary : Theme.alpha(Theme.white, 0.70)
        font.pixelSize: 13
    }

    Rectangle {
        id: frame
        anchors.top: labelText.bottom
        anchors.topMargin: 4
        width: root.width
        height: 48
        radius: root.cornerRadius
        color: root.hasFocus ? Theme.alpha(Theme.white, 0.10) : "transparent"
        border.width: root.hasFocus ? 3 : 1
        border.color: root.hasFocus ? Theme.fieldFocusedOutline
                                    : (root.errorText !== "" ? Theme.errorText : Theme.alpha(Theme.white, 0.50))

        TextField {
            id: edit
            objectName: "tv-field-edit"
            anchors.fill: parent
            anchors.margins: 4
            activeFocusOnTab: false
            background: null
            color: Theme.white
            font.pixelSize: 16
            placeholderText: root.placeholderText
            placeholderTextColor: Theme.alpha(Theme.white, 0.40)
            echoMode: root.obscureText ? TextInput.Password : TextInput.Normal
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            verticalAlignment: TextInput.AlignVCenter
            onTextEdited: root.edited(text)
            onAccepted: {
                root.forceActiveFocus(Qt.OtherFocusReason)
                root.submitted(text)
                if (!root.handlesSubmit && root.inputAction === "next")
                    root.moveFocus(Qt.Key_Down)
            }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                    event.accepted = true
                    root.forceActiveFocus(Qt.OtherFocusReason)
                    root.moveFocus(event.key)
                } else if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.forceActiveFocus(Qt.OtherFocusReason)
                }
            }
        }
    }

    Text {
        id: errorLine
        objectName: "tv-field-error"
        anchors.top: frame.bottom
        anchors.topMargin: 4
        width: root.width
        visible: root.errorText !== ""
        text: root.errorText
        color: Theme.errorText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
