import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The two self-start switches, and what this system can do with them.
Rectangle {
    id: page
    objectName: "autostartPage"
    readonly property var control: App.autostart
    color: Theme.background
    focus: true
    Component.onCompleted: Qt.callLater(() => bootRow.forceActiveFocus())
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }

    component SwitchRow: TvFocusable {
        id: row
        // The name of the control that takes the focus inside the frame.
        property string name
        property string title
        property string hint
        property bool checked
        signal toggledTo(bool on)
        width: parent ? parent.width : 0
        height: rowBody.height + 2 * inset
        borderRadius: 12
        scrollIntoView: true
        padding: 0
        Item {
        objectName: row.name
        width: rowBody.width; height: rowBody.height
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.CheckBox
        Accessible.name: row.title
        Accessible.checked: row.checked
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                row.toggledTo(!row.checked)
                event.accepted = true
            }
        }
        Rectangle {
            id: rowBody
            width: row.width - 2 * row.inset
            height: rowText.height + 24
            radius: 12
            color: Theme.cardBackground
            border.width: 1; border.color: Theme.cardOutline
            Column {
                id: rowText
                anchors.left: parent.left; anchors.leftMargin: 16
                anchors.right: rowSwitch.left; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: row.title
                    color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: row.hint
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                id: rowSwitch
                objectName: row.name + "-switch"
                anchors.right: parent.right; anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                checked: row.checked
                onToggled: row.toggledTo(checked)
            }
        }
        }
    }

    Flickable {
        id: list
        focus: true
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: column.height
        clip: true
        Column {
            id: column
            width: list.width
            spacing: 8
            Text {
                objectName: "autostartTitle"
                text: L.appStart
                color: Theme.textColor; font.pixelSize: 22; font.weight: 700
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L.autostartIntro
                color: Theme.textQuiet; font.pixelSize: 14
            }
            Item { width: 1; height: 4 }
            SwitchRow {
                id: bootRow
                focus: true
                name: "autostartBoot"
                title: L.autostartOnBootTitle
                hint: L.autostartOnBootHint
                checked: page.control.onBoot
                onToggledTo: (on) => page.control.setOnBoot(on)
                KeyNavigation.down: wakeRow
            }
            SwitchRow {
                id: wakeRow
                name: "autostartWake"
                title: L.autostartOnWakeTitle
                hint: L.autostartOnWakeHint
                checked: page.control.onWake
                onToggledTo: (on) => page.control.setOnWake(on)
                KeyNavigation.up: bootRow
            }
            Item { width: 1; height: 12 }
            Rectangle {
                objectName: "autostartInfo"
                width: parent.width
                height: infoColumn.height + 28
                radius: 14
                color: Theme.surfaceContainerHigh
                border.width: 1; border.color: Theme.cardOutline
                Column {
                    id: infoColumn
                    x: 14; y: 14
                    width: parent.width - 28
                    spacing: 8
                    Row {
                        spacing: 8
                        Text { text: "ℹ"; color: Theme.primary; font.pixelSize: 18 }
                        Text {
                            text: L.autostartNoteTitle
                            color: Theme.textColor; font.pixelSize: 15; font.weight: 600
                        }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L.autostartBoxesBlock
                        color: Theme.textQuiet; font.pixelSize: 13
                    }
                    // Waking from standby has no receiver on the desktop; where the start at
                    // login is missing too (Windows) the switches only keep their values.
                    Text {
                        objectName: "autostartMissing"
                        width: parent.width
                        wrapMode: Text.Wrap
                        visible: !page.control.wakeAvailable || !page.control.bootAvailable
                        text: L.functionMissingHere
                        color: Theme.error; font.pixelSize: 13
                    }
                }
            }
        }
    }
}
