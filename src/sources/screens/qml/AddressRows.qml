import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The address block of a line's form: the main address and up to nine extra ones, each
// with its address mode. Read-only rows stand where an address is locked.
Column {
    id: block
    objectName: "addressRows"
    required property AddressRowsState rows
    // Set by a form whose save found a field that does not pass.
    property bool showErrors: false
    readonly property color textColour: Theme.textColor
    readonly property color warning: Theme.warning
    spacing: 12

    component ModeSelector: Column {
        id: selector
        property int index
        width: parent ? parent.width : 300
        spacing: 4
        Row {
            spacing: 4
            Repeater {
                model: [["aus", L.off], ["auto", L.automaticMode], ["an", L.onlyThisOne]]
                TvFocusable {
                    id: seg
                    required property var modelData
                    objectName: "mode-" + selector.index + "-" + modelData[0]
                    borderRadius: 8
                    padding: 2
                    Button {
                        activeFocusOnTab: true
                        focus: true
                        implicitHeight: 36
                        readonly property bool selected: block.rows.modes[selector.index] === seg.modelData[0]
                        contentItem: Text {
                            text: seg.modelData[1]
                            color: parent.selected ? Theme.onPrimary : block.textColour
                            font.pixelSize: 13
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 8
                            color: parent.selected ? Theme.primary : "transparent"
                            border.color: Theme.textLine
                        }
                        onClicked: block.rows.chooseMode(selector.index, seg.modelData[0])
                        Keys.onPressed: (event) => {
                            if (ActivateKeys.isActivate(event.key)) {
                                event.accepted = true
                                block.rows.chooseMode(selector.index, seg.modelData[0])
                            }
                        }
                    }
                }
            }
        }
        Text {
            width: parent.width
            text: block.rows.modeDescription(block.rows.modes[selector.index])
            color: block.textColour
            opacity: 0.7
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    Repeater {
        model: block.rows.rowCount
        Loader {
            id: rowLoader
            required property int index
            width: block.width
            sourceComponent: (block.rows.rowCount, block.rows.sealed, block.rows.isRowLocked(index)) ? readOnlyRow : editableRow
            onLoaded: item.index = index
        }
    }

    TvFocusable {
        objectName: "anotherExtraUrl"
        visible: block.rows.canAddRow
        borderRadius: 8
        padding: 4
        Button {
            activeFocusOnTab: true
            focus: true
            flat: true
            text: "+  " + L.anotherExtraUrl
            onClicked: block.rows.addRow()
            Keys.onPressed: (event) => {
                if (ActivateKeys.isActivate(event.key)) {
                    event.accepted = true
                    block.rows.addRow()
                }
            }
        }
    }

    Component {
        id: editableRow
        Rectangle {
            id: card
            property int index
            width: block.width
            height: cardColumn.implicitHeight + 24
            radius: 12
            color: Theme.textWash
            Column {
                id: cardColumn
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    text: (card.index === 0 ? "▤  " : "⤷  ") + block.rows.rowTitle(card.index)
                    color: block.textColour
                    font.pixelSize: 15
                    font.weight: 600
                }
                Text {
                    visible: card.index === 0
                    width: parent.width
                    text: L.mainUrlExplanation
                    color: block.textColour
                    opacity: 0.7
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                TvTextField {
                    id: field
                    objectName: "addressField" + card.index
                    width: parent.width
                    label: L.serverUrl
                    placeholderText: "http://" + (card.index === 0 ? "provider" : "provider" + (card.index + 1)) + ".example:80"
                    inputAction: card.index === block.rows.rowCount - 1 ? "done" : "next"
                    errorText: block.showErrors ? block.rows.validateUrl(card.index, text) : ""
                    Component.onCompleted: text = block.rows.addresses[card.index]
                    onTextChanged: block.rows.setAddress(card.index, text)
                }
                Row {
                    width: parent.width
                    spacing: 8
                    visible: block.rows.httpWarning(field.text)
                    Text { text: "⚠"; color: block.warning; font.pixelSize: 16 }
                    Text {
                        width: parent.width - 24
                        text: L.unencryptedHttpWarning
                        color: block.warning
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                ModeSelector { index: card.index }
            }
        }
    }

    Component {
        id: readOnlyRow
        Column {
            id: ro
            property int index
            width: block.width
            spacing: 6
            visible: block.rows.showsReadOnlyRow(index)
            height: visible ? implicitHeight : 0
            Row {
                spacing: 8
                Text {
                    text: (ro.index === 0 ? "▤  " : "⤷  ") + block.rows.rowTitle(ro.index) + "  🔒"
                    color: block.textColour
                    font.pixelSize: 15
                }
            }
            Text {
                visible: text !== ""
                text: block.rows.readOnlyAddress(ro.index)
                color: block.textColour
                opacity: 0.7
                font.pixelSize: 12
            }
            ModeSelector {
                visible: block.rows.showsModeSelectorReadOnly()
                index: ro.index
            }
        }
    }
}
