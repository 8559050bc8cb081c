import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The sections that need no playlist and no account, each with its switch; today that is the
// radio. A section switched off leaves "More" at once (the shell rebuilds on the change).
Rectangle {
    id: page
    objectName: "extraContentPage"
    readonly property var hubState: App.settingsHub
    color: Theme.background
    focus: true
    Component.onCompleted: Qt.callLater(() => radioFocus.forceActiveFocus())
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }

    Text {
        id: title
        objectName: "extraContentTitle"
        x: 16; y: 16
        text: L.extraContent
        color: Theme.textColor; font.pixelSize: 22; font.weight: 700
    }

    ContentFocusScope {
        key: "extra-inhalte"
        focus: true
        anchors.fill: parent
        anchors.topMargin: title.y + title.height + 12
        anchors.margins: 16
        Column {
            width: parent.width
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L.extraContentIntro
                color: Theme.textQuiet; font.pixelSize: 14
            }
            TvFocusable {
                id: radioCard
                objectName: "extraRadioFrame"
                focus: true
                width: parent.width
                height: radioBody.height + 2 * inset
                borderRadius: 12
                scrollIntoView: true
                padding: 0
                Item {
                id: radioFocus
                objectName: "extraRadio"
                width: radioBody.width; height: radioBody.height
                focus: true
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: L.sectionRadio
                Accessible.checked: page.hubState.radio
                Keys.onPressed: (event) => {
                    if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                        page.hubState.setRadio(!page.hubState.radio)
                        event.accepted = true
                    }
                }
                Rectangle {
                    id: radioBody
                    width: radioCard.width - 2 * radioCard.inset
                    height: Math.max(radioText.height, 40) + 28
                    radius: 12
                    color: Theme.cardBackground
                    border.width: 1; border.color: Theme.cardOutline
                    Text {
                        id: radioIcon
                        anchors.left: parent.left; anchors.leftMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        text: "♫"
                        color: Theme.textColor; font.pixelSize: 30
                    }
                    Column {
                        id: radioText
                        anchors.left: radioIcon.right; anchors.leftMargin: 16
                        anchors.right: radioSwitch.left; anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: L.sectionRadio
                            color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                        }
                        Text {
                            objectName: "extraRadioSummary"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: page.hubState.radio ? L.radioSectionShown : L.radioSectionHidden
                            color: Theme.textQuiet; font.pixelSize: 13
                        }
                    }
                    Switch {
                        id: radioSwitch
                        objectName: "extraRadioSwitch"
                        anchors.right: parent.right; anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        focusPolicy: Qt.NoFocus
                        checked: page.hubState.radio
                        onToggled: page.hubState.setRadio(checked)
                    }
                }
                }
            }
        }
    }
}
