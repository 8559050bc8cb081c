import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Support

// The customer's support chat: the conversation with the support of one access line, kept
// fresh by polling, and the message input with the voice button while a supporter key is
// known. A small line under the title shows the supporter key's fingerprint; when the key
// changed since it was first seen, a card shows the new key's fingerprint instead and nothing
// is sealed to it until the customer accepts it.
Rectangle {
    id: screen
    objectName: "supportChatScreen"
    // The run's chat pieces (chat, settings, sendPort, voice) and the screen's arguments.
    property QtObject wiring: null
    property string chatKey: ""
    property string lineName: ""
    // Back: the page closes.
    property var onClose: null
    readonly property QtObject chat: wiring ? wiring.chat : null
    color: Theme.background
    focus: true

    SupportChatScreenState {
        id: st
        objectName: "supportChatState"
        chat: screen.chat
        settings: screen.wiring ? screen.wiring.settings : null
        chatKey: screen.chatKey
        onAppended: Qt.callLater(() => list.positionViewAtEnd())
    }
    Component.onCompleted: {
        st.open()
        Qt.callLater(() => screen.focusFirst())
    }
    Component.onDestruction: st.close()
    function focusFirst() {
        if (keyCard.visible)
            acceptKey.forceActiveFocus()
        else if (inputLoader.item)
            inputLoader.item.forceActiveFocus()
        else
            list.forceActiveFocus()
    }
    Keys.onEscapePressed: (event) => { event.accepted = true; if (screen.onClose) screen.onClose() }
    Keys.onBackPressed: (event) => { event.accepted = true; if (screen.onClose) screen.onClose() }

    Text {
        id: title
        objectName: "supportChatTitle"
        x: 16; y: 16
        text: screen.lineName !== "" ? L.supportTitle + " · " + screen.lineName : L.supportTitle
        color: Theme.textColor; font.pixelSize: 22; font.weight: 700
    }

    Column {
        id: top
        anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 16
        anchors.top: title.bottom; anchors.topMargin: 12
        spacing: 8
        // The pinned supporter key's fingerprint, so that it can be compared with the support
        // from the first message on (the server alone vouches for the key). While a changed key
        // waits to be accepted, the card below shows the new one instead.
        Flow {
            id: fingerprintLine
            objectName: "supporterFingerprintLine"
            readonly property string fingerprint: screen.chat ? screen.chat.supporterFingerprint : ""
            visible: fingerprint !== "" && !screen.chat.supporterKeyChanged
            width: parent.width
            spacing: 6
            Text {
                text: L.chatSupporterKeyFingerprint
                color: Theme.textQuiet; font.pixelSize: 13
            }
            Text {
                objectName: "supporterFingerprintValue"
                text: fingerprintLine.fingerprint
                color: Theme.textQuiet; font.pixelSize: 13
                font.family: "DejaVu Sans Mono"
            }
        }
        // The supporter's key changed: compare and accept before writing on.
        Rectangle {
            id: keyCard
            objectName: "supporterKeyCard"
            visible: screen.chat !== null && screen.chat.supporterKeyChanged
            width: parent.width
            height: visible ? keyColumn.height + 24 : 0
            radius: 14
            color: Theme.cardBackground
            border.width: 1; border.color: Theme.cardOutline
            Column {
                id: keyColumn
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: L.chatSupporterKeyChanged
                    color: Theme.textColor; font.pixelSize: 15
                }
                Text {
                    objectName: "supporterFingerprint"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: screen.chat ? screen.chat.supporterFingerprint : ""
                    color: Theme.textColor; font.pixelSize: 18; font.weight: 700
                    font.family: "DejaVu Sans Mono"
                }
                Rectangle {
                    id: acceptKey
                    objectName: "acceptSupporterKey"
                    width: acceptText.implicitWidth + 32; height: 44; radius: 22
                    color: Theme.primary
                    border.width: activeFocus ? 3 : 0
                    border.color: Theme.focusColor
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: L.chatAcceptSupporterKey
                    Keys.onDownPressed: (event) => { event.accepted = true; screen.focusFirstBelow() }
                    Keys.onPressed: (event) => {
                        if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                            event.accepted = true
                            screen.chat.acceptSupporterKey()
                            Qt.callLater(() => screen.focusFirst())
                        }
                    }
                    Text {
                        id: acceptText
                        anchors.centerIn: parent
                        text: L.chatAcceptSupporterKey
                        color: Theme.onPrimary; font.pixelSize: 15; font.weight: 600
                    }
                }
            }
        }
    }
    function focusFirstBelow() {
        if (inputLoader.item)
            inputLoader.item.forceActiveFocus()
        else
            list.forceActiveFocus()
    }

    Item {
        id: conversation
        anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 16
        anchors.top: top.bottom; anchors.topMargin: 8
        anchors.bottom: bottomColumn.top; anchors.bottomMargin: 8

        BusyIndicator {
            objectName: "supportChatSpinner"
            anchors.centerIn: parent
            running: st.loading
            visible: st.loading
        }
        ListView {
            id: list
            objectName: "supportChatList"
            anchors.fill: parent
            visible: !st.loading && st.messages.length > 0
            clip: true
            spacing: 4
            model: st.messages
            keyNavigationEnabled: true
            Keys.onDownPressed: (event) => {
                if (list.atYEnd && inputLoader.item) { event.accepted = true; inputLoader.item.forceActiveFocus() }
                else { event.accepted = true; list.flick(0, -800) }
            }
            Keys.onUpPressed: (event) => {
                event.accepted = true
                if (list.atYBeginning && keyCard.visible) acceptKey.forceActiveFocus()
                else list.flick(0, 800)
            }
            delegate: ChatBubble {
                required property var modelData
                width: ListView.view.width
                message: modelData
                mine: !modelData.fromSupporter
                voice: screen.wiring ? screen.wiring.voice : null
            }
        }
        Text {
            objectName: "supportChatEmpty"
            anchors.centerIn: parent
            width: parent.width
            visible: !st.loading && st.messages.length === 0 && st.channel === "bereit"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L.chatNoMessagesYet
            color: Theme.textQuiet; font.pixelSize: 15
        }
    }

    Column {
        id: bottomColumn
        anchors.left: parent.left; anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 10

        Loader {
            id: inputLoader
            width: parent.width
            active: st.channel === "bereit" && screen.wiring !== null
            height: active && item ? item.implicitHeight : 0
            sourceComponent: ChatInput {
                objectName: "supportChatInput"
                port: screen.wiring.sendPort
                voice: screen.wiring.voice
                focus: true
                Keys.onUpPressed: (event) => { event.accepted = true; list.forceActiveFocus() }
            }
        }
        Row {
            objectName: "supportChatNoNetwork"
            visible: st.channel === "keinNetz"
            width: parent.width
            spacing: 10
            Text { text: "☁"; color: Theme.textQuiet; font.pixelSize: 24 }
            Text {
                width: parent.width - 40
                wrapMode: Text.Wrap
                text: L.chatNoConnection
                color: Theme.textColor; font.pixelSize: 15
            }
        }
        Column {
            objectName: "supportChatNoProvider"
            visible: st.channel === "keinAnbieter"
            width: parent.width
            spacing: 8
            Row {
                width: parent.width
                spacing: 10
                Text { text: "⊘"; color: Theme.textQuiet; font.pixelSize: 24 }
                Text {
                    width: parent.width - 40
                    wrapMode: Text.Wrap
                    text: L.chatNoProviderStored
                    color: Theme.textColor; font.pixelSize: 15
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: L.chatAboutTheAppItself
                color: Theme.textQuiet; font.pixelSize: 14
            }
        }
        ProviderContactStrip {
            size: 110
            images: screen.chat ? screen.chat.mediaImages : []
        }
    }
}
