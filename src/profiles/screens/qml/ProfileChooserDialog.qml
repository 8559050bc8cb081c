import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell

// "Switch profile", opened over the main shell: one row per profile with its picture and
// marks, the active one ticked. Choosing a row closes the dialog; a profile with a PIN is
// asked for it after that. The whole flow removes itself when it ends.
Item {
    id: flow
    objectName: "profileChooserFlow"
    required property ProfileScreens screens
    anchors.fill: parent

    // Ends the flow once no dialog of it is open and no PIN check of it runs any more.
    function finish() {
        if (!chooser.visible && !pinDialog.visible && !flow.screens.pinChecking)
            flow.destroy()
    }
    Component.onCompleted: chooser.open()

    property string pinProfile: ""
    Connections {
        target: flow.screens
        function onPinCheckingChanged() { Qt.callLater(flow.finish) }
        function onPinWanted(place, id, title) {
            if (place !== flow)
                return
            flow.pinProfile = id
            pinDialog.title = title
            pinDialog.open()
        }
    }

    Dialog {
        id: chooser
        objectName: "profileChooserDialog"
        parent: Overlay.overlay
        modal: true
        title: L.switchProfile
        anchors.centerIn: parent
        leftPadding: 0; rightPadding: 0; topPadding: 12; bottomPadding: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property string picked: ""

        onOpened: {
            const list = flow.screens.profiles
            for (let i = 0; i < list.length; ++i)
                if (list[i].active && rows.itemAt(i)) rows.itemAt(i).takeFocus()
        }
        onClosed: {
            const id = picked
            picked = ""
            if (id.length > 0)
                flow.screens.choose(flow, id, true)
            Qt.callLater(flow.finish)
        }
        function pick(id) {
            picked = id
            close()
        }

        contentItem: Flickable {
            implicitWidth: 380
            implicitHeight: Math.min(column.height, 460)
            contentHeight: column.height
            clip: true
            Column {
                id: column
                width: 380
                Repeater {
                    id: rows
                    model: flow.screens.profiles
                    delegate: Item {
                        id: rowItem
                        required property var modelData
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
                                objectName: "chooserRow-" + rowItem.modelData.id
                                width: frame.width - 2 * frame.inset
                                focusPolicy: Qt.StrongFocus
                                highlighted: rowItem.modelData.active
                                contentItem: Row {
                                    spacing: 12
                                    ProfileAvatar {
                                        avatarIndex: rowItem.modelData.avatarIndex
                                        radiusPx: 20
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Column {
                                        width: node.width - 40 - 12 - 40
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text {
                                            width: parent.width; elide: Text.ElideRight
                                            text: rowItem.modelData.name
                                            color: node.palette.text; font.pixelSize: 15
                                        }
                                        Text {
                                            objectName: "chooserMarks"
                                            visible: text.length > 0
                                            width: parent.width; elide: Text.ElideRight
                                            text: rowItem.modelData.marks
                                            color: node.palette.text; opacity: 0.7; font.pixelSize: 12
                                        }
                                    }
                                    Text {
                                        visible: rowItem.modelData.active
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
                                Keys.onReturnPressed: chooser.pick(rowItem.modelData.id)
                                Keys.onEnterPressed: chooser.pick(rowItem.modelData.id)
                                onClicked: chooser.pick(rowItem.modelData.id)
                            }
                        }
                    }
                }
                Item { width: 1; height: 8 }
                Text {
                    objectName: "unprotectedNotice"
                    visible: text.length > 0
                    x: 16; width: column.width - 32
                    wrapMode: Text.Wrap
                    text: flow.screens.unprotectedNotice
                    color: chooser.palette.text; opacity: 0.7; font.pixelSize: 12
                }
                Text {
                    x: 16; width: column.width - 32
                    wrapMode: Text.Wrap
                    text: L.createEditProfilesHint
                    color: chooser.palette.text; opacity: 0.7; font.pixelSize: 12
                }
                Item { width: 1; height: 8 }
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
                padding: 0
                Button {
                    id: cancelButton
                    objectName: "chooserCancel"
                    text: L.cancel
                    flat: true
                    Keys.onUpPressed: {
                        const last = rows.itemAt(rows.count - 1)
                        if (last) last.takeFocus()
                    }
                    Keys.onReturnPressed: chooser.close()
                    Keys.onEnterPressed: chooser.close()
                    onClicked: chooser.close()
                }
            }
        }
    }

    PinDialog {
        id: pinDialog
        parent: Overlay.overlay
        onEntered: (pin) => flow.screens.submitPin(flow, flow.pinProfile, pin, true)
        onClosed: Qt.callLater(flow.finish)
    }
}
