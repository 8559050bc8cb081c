import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The list of all access lines with the active one marked. Choosing a row closes the dialog
// with the row's index (`chosen`); Cancel, Back or a tap outside close it without one
// (`dismissed`). The list is read anew every time the dialog opens.
Dialog {
    id: dialog
    signal chosen(int index)
    signal dismissed()
    property bool answered: false

    modal: true
    title: L.switchLine
    anchors.centerIn: parent
    leftPadding: 0; rightPadding: 0; topPadding: 12; bottomPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    required property LineChoice lines
    readonly property int active: lines.currentLineIndex

    onAboutToShow: {
        answered = false
        rows.model = lines.lineIndices
    }
    onOpened: {
        const row = rows.itemAt(active)
        if (row) row.takeFocus()
    }
    onClosed: if (!answered) dismissed()

    function choose(index) {
        answered = true
        close()
        chosen(index)
    }

    contentItem: Flickable {
        implicitWidth: 380
        implicitHeight: Math.min(column.height, 420)
        contentHeight: column.height
        clip: true
        Column {
            id: column
            width: 380
            Repeater {
                id: rows
                model: []
                delegate: Item {
                    id: rowItem
                    required property int modelData
                    required property int index
                    function takeFocus() { node.forceActiveFocus() }
                    width: column.width
                    height: frame.height + 4
                    TvFocusable {
                        id: frame
                        x: 12; y: 2
                        width: parent.width - 24
                        height: node.height + 2 * inset
                        borderRadius: 12
                        scrollIntoView: true
                        padding: 0
                        ItemDelegate {
                            id: node
                            objectName: "lineRow-" + rowItem.modelData
                            width: frame.width - 2 * frame.inset
                            focusPolicy: Qt.StrongFocus
                            contentItem: Row {
                                spacing: 12
                                Text { text: "⎇"; font.pixelSize: 18; color: node.palette.text; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    text: lines.lineName(rowItem.modelData)
                                    width: node.width - 80; elide: Text.ElideRight
                                    color: node.palette.text; font.pixelSize: 15
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    objectName: "activeMark"
                                    visible: rowItem.modelData === dialog.active
                                    text: "✓"; color: Theme.success; font.pixelSize: 18; font.bold: true
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            Keys.onDownPressed: {
                                const next = rows.itemAt(rowItem.index + 1)
                                if (next) next.takeFocus(); else cancelButton.forceActiveFocus()
                            }
                            Keys.onUpPressed: {
                                const previous = rows.itemAt(rowItem.index - 1)
                                if (previous) previous.takeFocus()
                            }
                            Keys.onReturnPressed: dialog.choose(rowItem.modelData)
                            Keys.onEnterPressed: dialog.choose(rowItem.modelData)
                            onClicked: dialog.choose(rowItem.modelData)
                        }
                    }
                }
            }
        }
    }

    footer: Item {
        implicitHeight: cancelFrame.height + 16
        TvFocusable {
            id: cancelFrame
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: cancelButton.implicitWidth + 2 * inset
            height: cancelButton.implicitHeight + 2 * inset
            borderRadius: 20
            scrollIntoView: true
            padding: 0
            Button {
                id: cancelButton
                objectName: "lineCancel"
                text: L.cancel
                flat: true
                Keys.onUpPressed: {
                    const last = rows.itemAt(rows.count - 1)
                    if (last) last.takeFocus()
                }
                onClicked: dialog.close()
            }
        }
    }
}
