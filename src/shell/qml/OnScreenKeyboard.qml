import QtQuick
import QtQuick.Controls
import Telvar.Shell
import Telvar.L10n

// The on-screen keyboard as a modal dialog over the current page. It edits a copy of the
// text; `finished` carries the text on confirm and null on any other way out.
Popup {
    id: dialog
    objectName: "onScreenKeyboard"

    property string initialText: ""
    property bool obscure: false
    property string title: ""
    property bool confirmed: false
    signal finished(var result)

    readonly property OnScreenKeyboardState keyboard: OnScreenKeyboardState {
        text: dialog.initialText
        obscure: dialog.obscure
        language: L.languageCode
        windowSize: dialog.parent && dialog.parent.Window.window
                    ? Qt.size(dialog.parent.Window.window.width, dialog.parent.Window.window.height)
                    : Qt.size(1280, 720)
        devicePixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    }
    readonly property color primary: Theme.primary
    readonly property color secondaryText: Theme.alpha(Theme.white, 0.70)

    function confirm() {
        confirmed = true
        close()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    leftMargin: keyboard.outerH
    rightMargin: keyboard.outerH
    topMargin: keyboard.outerV
    bottomMargin: keyboard.outerV
    leftPadding: keyboard.innerH
    rightPadding: keyboard.innerH
    topPadding: keyboard.innerTop
    bottomPadding: keyboard.innerBottom
    width: keyboard.contentWidth + leftPadding + rightPadding
    height: Math.min(implicitHeight, (Overlay.overlay ? Overlay.overlay.height : 720) - 2 * keyboard.outerV)

    background: Rectangle { color: Theme.dialogBackground; radius: 16; border.color: Theme.dialogOutline }
    Overlay.modal: Rectangle { color: Theme.scrim }

    onOpened: firstKey.forceActiveFocus()
    onClosed: {
        finished(confirmed ? keyboard.text : null)
        destroy()
    }

    component KeyBase: Rectangle {
        id: key
        property string label
        signal activated()
        implicitWidth: dialog.keyboard.keyWidth
        implicitHeight: dialog.keyboard.keyHeight
        activeFocusOnTab: true
        radius: 8
        color: activeFocus ? Theme.frameFill : "transparent"
        border.width: activeFocus ? 3 : 1
        border.color: activeFocus ? dialog.primary : dialog.secondaryText
        Behavior on border.width { NumberAnimation { duration: 100 } }
        Text {
            anchors.centerIn: parent
            text: key.label
            color: Theme.white
            font.pixelSize: 17
            font.weight: 600
        }
        MouseArea {
            anchors.fill: parent
            onClicked: key.activated()
        }
        Keys.onPressed: (event) => {
            if (ActivateKeys.isActivateOrSpace(event.key)) {
                if (!event.isAutoRepeat)
                    key.activated()
                event.accepted = true
            }
        }
    }

    // A letter: OK held 0.5 s or longer, or a long press, gives the capital.
    component LetterKey: Rectangle {
        id: letter
        property string character
        implicitWidth: dialog.keyboard.keyWidth
        implicitHeight: dialog.keyboard.keyHeight
        activeFocusOnTab: true
        objectName: "key-" + character
        radius: 8
        color: activeFocus ? Theme.frameFill : "transparent"
        border.width: activeFocus ? 3 : 1
        border.color: activeFocus ? dialog.primary : dialog.secondaryText
        Behavior on border.width { NumberAnimation { duration: 100 } }
        function isSelect(k) { return ActivateKeys.isActivate(k) }
        Text {
            anchors.centerIn: parent
            text: letter.character
            color: Theme.white
            font.pixelSize: 17
            font.weight: 600
        }
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.keyboard.insert(letter.character)
            onPressAndHold: dialog.keyboard.insert(letter.character.toUpperCase())
            pressAndHoldInterval: 500
        }
        Keys.onPressed: (event) => {
            if (!isSelect(event.key))
                return
            if (!event.isAutoRepeat)
                dialog.keyboard.selectDown()
            event.accepted = true
        }
        Keys.onReleased: (event) => {
            if (!isSelect(event.key))
                return
            event.accepted = true
            if (event.isAutoRepeat)
                return
            const s = dialog.keyboard.selectUp(letter.character)
            if (s !== "")
                dialog.keyboard.insert(s)
        }
    }

    contentItem: Flickable {
        id: scroller
        clip: true
        implicitWidth: dialog.keyboard.contentWidth
        implicitHeight: column.implicitHeight
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        // Sees every key the keys and the keypad left alone; never consumes it.
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Back) {
                event.accepted = true
                dialog.close()
                return
            }
            dialog.keyboard.logUnhandledKey(event.text, event.key, dialog.parent && dialog.parent.Window.window
                                            ? dialog.parent.Window.window.activeFocusItem : null)
        }

        Column {
            id: column
            width: dialog.keyboard.contentWidth
            spacing: 0

            Text {
                width: parent.width
                text: dialog.title
                visible: text !== ""
                color: Theme.white
                font.pixelSize: 22
                elide: Text.ElideRight
                bottomPadding: dialog.keyboard.compact ? 8 : 16
            }
            Rectangle {
                id: display
                objectName: "keyboardDisplay"
                width: parent.width
                height: displayText.implicitHeight + 20
                radius: 8
                color: "transparent"
                border.color: dialog.secondaryText
                border.width: 1
                Text {
                    id: displayText
                    objectName: "keyboardDisplayText"
                    x: 12; y: 10
                    width: parent.width - 24
                    text: dialog.keyboard.displayText
                    color: Theme.white
                    font.pixelSize: 18
                    font.letterSpacing: 1.5
                    maximumLineCount: 2
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                }
            }
            Item { width: 1; height: 4 }
            Text {
                width: parent.width
                text: L.shortLongPressLegend
                color: dialog.secondaryText
                font.pixelSize: 13
                bottomPadding: 10
            }

            FocusScope {
                id: keypad
                objectName: "tastenfeld"
                width: parent.width
                height: keypadColumn.implicitHeight
                focus: true
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Left || event.key === Qt.Key_Right
                            || event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                        event.accepted = dialog.keyboard.moveInKeypad(keypad, event.key)
                }

                Column {
                    id: keypadColumn
                    width: parent.width
                    Repeater {
                        model: dialog.keyboard.rows
                        Flow {
                            id: rowFlow
                            required property var modelData
                            required property int index
                            readonly property real naturalWidth: modelData.length * (dialog.keyboard.keyWidth + 6)
                                                                + (index === 3 ? dialog.keyboard.keyWidth + 6 : 0)
                            width: Math.min(parent.width, naturalWidth)
                            x: (parent.width - width) / 2
                            Repeater {
                                model: rowFlow.modelData
                                Item {
                                    id: cell
                                    required property string modelData
                                    required property int index
                                    width: dialog.keyboard.keyWidth + 6
                                    height: dialog.keyboard.keyHeight + 6
                                    Loader {
                                        x: 3; y: 3
                                        sourceComponent: dialog.keyboard.isLetter(cell.modelData) ? letterKey : plainKey
                                        onLoaded: {
                                            item.character = cell.modelData
                                            if (rowFlow.index === 1 && cell.index === 0)
                                                firstKeyHolder.target = item
                                        }
                                    }
                                }
                            }
                            // The third letter row ends with the backspace key.
                            Item {
                                visible: rowFlow.index === 3
                                width: visible ? dialog.keyboard.keyWidth + 6 : 0
                                height: dialog.keyboard.keyHeight + 6
                                KeyBase {
                                    objectName: "key-backspace"
                                    x: 3; y: 3
                                    label: "⌫"
                                    Accessible.name: L.delete_
                                    onActivated: dialog.keyboard.deleteLast()
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 6 }
                    Row {
                        x: (parent.width - width) / 2
                        Item {
                            width: 206; height: dialog.keyboard.keyHeight + 6
                            KeyBase {
                                objectName: "key-space"
                                x: 3; y: 3
                                width: 200
                                label: "␣"
                                onActivated: dialog.keyboard.insert(" ")
                            }
                        }
                        Item {
                            width: 136; height: dialog.keyboard.keyHeight + 6
                            KeyBase {
                                objectName: "key-confirm"
                                x: 3; y: 3
                                width: 130
                                color: activeFocus ? Qt.lighter(dialog.primary, 1.2) : dialog.primary
                                label: "✓"
                                Accessible.name: L.okLabel
                                onActivated: dialog.confirm()
                            }
                        }
                    }
                }
            }
        }
    }

    QtObject {
        id: firstKeyHolder
        property Item target: null
    }
    readonly property Item firstKey: firstKeyHolder.target ? firstKeyHolder.target : keypad

    Component { id: letterKey; LetterKey {} }
    Component {
        id: plainKey
        KeyBase {
            property string character
            objectName: "key-" + character
            label: character
            onActivated: dialog.keyboard.insert(character)
        }
    }
}
