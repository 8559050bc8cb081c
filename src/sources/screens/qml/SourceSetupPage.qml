import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The first screen of a fresh installation: one line's access data, or on without an account.
Rectangle {
    id: page
    objectName: "sourceSetupPage"
    color: Theme.background

    // The store, the line operations and the way home; the start-up hands them in.
    required property SetupPorts ports
    readonly property SourceSetupState setup: ports.makeState(page)
    readonly property color textColour: Theme.textColor
    readonly property color faint: Theme.textFaint
    readonly property color amber: Theme.caution

    function focusFirst() {
        const first = serverField.visible ? serverField : (m3uField.visible ? m3uField
                      : (userField.visible ? userField : mainButton))
        first.forceActiveFocus(Qt.OtherFocusReason)
    }
    function syncFields() {
        const pairs = [[serverField, setup.serverText], [userField, setup.userText], [passwordField, setup.passwordText],
                       [m3uField, setup.m3uText], [macField, setup.macText]]
        for (const p of pairs)
            if (p[0].text !== p[1])
                p[0].text = p[1]
    }
    Component.onCompleted: { syncFields(); Qt.callLater(focusFirst) }
    Connections {
        target: page.setup
        function onFieldsChanged() { page.syncFields() }
        function onMessage(text) { snack.show(text) }
    }

    component SetupButton: TvFocusable {
        id: wrapper
        property alias text: button.text
        property bool filled: false
        property bool busy: false
        signal activated()
        borderRadius: 12
        enabled: !page.setup.busy
        Button {
            id: button
            objectName: wrapper.objectName + "-button"
            flat: !wrapper.filled
            activeFocusOnTab: true
            focus: true
            leftPadding: 20; rightPadding: 20
            implicitHeight: 48
            contentItem: Row {
                spacing: 8
                BusyIndicator {
                    visible: wrapper.busy
                    running: visible
                    width: 20; height: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: button.text
                    color: wrapper.filled ? Theme.onPrimary : page.textColour
                    opacity: wrapper.enabled ? 1 : 0.5
                    font.pixelSize: 16
                    font.weight: 600
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: 10
                color: wrapper.filled ? Theme.primary : "transparent"
                border.color: wrapper.filled ? "transparent" : Theme.textLine
                border.width: 1
            }
            onClicked: wrapper.activated()
            Keys.onPressed: (event) => {
                if (ActivateKeys.isActivate(event.key)) {
                    event.accepted = true
                    if (!event.isAutoRepeat)
                        wrapper.activated()
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ArrowNavigator {
            id: navigator
            controller: scroller
            width: scroller.width
            height: column.implicitHeight + 64

            Column {
                id: column
                width: Math.min(520, scroller.width - 48)
                x: (scroller.width - width) / 2
                y: 32
                spacing: 14

                Text {
                    width: parent.width
                    text: L.welcomeTo(page.setup.appName)
                    font.family: page.setup.brandFont !== "" ? page.setup.brandFont : font.family
                    font.pixelSize: 30
                    font.weight: 700
                    color: page.textColour
                    wrapMode: Text.Wrap
                }
                SetupButton {
                    objectName: "pairButton"
                    visible: page.setup.canPair
                    text: "▣  " + L.transferViaPhone
                    onActivated: page.setup.transferViaPhone()
                }
                Text {
                    width: parent.width
                    text: L.enterAccountDetailsOnce
                    color: page.textColour
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    width: parent.width
                    height: noContent.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.color: Theme.textHairline
                    Text {
                        id: noContent
                        x: 12; y: 12
                        width: parent.width - 24
                        text: L.noContentNotice
                        color: page.faint
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
                Row {
                    visible: !page.setup.lockedDomain
                    spacing: 8
                    Repeater {
                        model: [["xtream", "▤  Xtream"], ["m3u", "☰  M3U"], ["stalker", "⌂  MAC"]]
                        TvFocusable {
                            id: segment
                            required property var modelData
                            objectName: "kind-" + modelData[0]
                            borderRadius: 10
                            enabled: !page.setup.busy
                            Button {
                                activeFocusOnTab: true
                                focus: true
                                implicitHeight: 44
                                implicitWidth: 132
                                checkable: false
                                contentItem: Text {
                                    text: segment.modelData[1]
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: page.setup.kind === segment.modelData[0] ? Theme.onPrimary : page.textColour
                                    font.pixelSize: 15
                                    font.weight: 600
                                }
                                background: Rectangle {
                                    radius: 10
                                    color: page.setup.kind === segment.modelData[0] ? Theme.primary : "transparent"
                                    border.color: Theme.textLine
                                }
                                onClicked: page.setup.kind = segment.modelData[0]
                                Keys.onPressed: (event) => {
                                    if (ActivateKeys.isActivate(event.key)) {
                                        event.accepted = true
                                        page.setup.kind = segment.modelData[0]
                                    }
                                }
                            }
                        }
                    }
                }

                TvTextField {
                    id: m3uField
                    objectName: "m3uField"
                    width: parent.width
                    visible: page.setup.kind === "m3u"
                    label: L.m3uListAddress
                    placeholderText: "http://provider.example/playlist.m3u"
                    inputAction: "done"
                    errorText: page.setup.errors.m3u || ""
                    onTextChanged: page.setup.m3uText = text
                }
                Rectangle {
                    objectName: "sealedNote"
                    visible: page.setup.kind === "xtream" && page.setup.sealedWithCredentials
                    width: parent.width
                    height: sealedText.implicitHeight + 24
                    radius: 10
                    color: "transparent"
                    border.color: Theme.textHairline
                    Text {
                        id: sealedText
                        x: 12; y: 12
                        width: parent.width - 24
                        text: "🔒  " + L.lineSealedByProvider
                        color: page.textColour
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
                TvTextField {
                    id: serverField
                    objectName: "serverField"
                    width: parent.width
                    visible: (page.setup.kind, page.setup.busy, page.setup.serverManaged, page.setup.showsServerField())
                    label: L.serverUrl
                    placeholderText: "http://provider.example:80"
                    inputAction: "next"
                    errorText: page.setup.errors.server || ""
                    onTextChanged: page.setup.serverText = text
                }
                Row {
                    objectName: "httpWarning"
                    width: parent.width
                    spacing: 8
                    visible: serverField.visible && page.setup.httpWarningFor(serverField.text)
                    Text { text: "⚠"; color: page.amber; font.pixelSize: 16 }
                    Text {
                        width: parent.width - 24
                        text: L.unencryptedHttpWarning
                        color: page.amber
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
                TvTextField {
                    id: macField
                    objectName: "macField"
                    width: parent.width
                    visible: page.setup.kind === "stalker"
                    label: L.macAddress
                    placeholderText: "00:1A:79:12:34:56"
                    inputAction: "done"
                    errorText: page.setup.errors.mac || ""
                    onTextChanged: page.setup.macText = text
                }
                TvTextField {
                    id: userField
                    objectName: "userField"
                    width: parent.width
                    visible: (page.setup.kind, page.setup.sealedWithCredentials, page.setup.showsCredentials())
                    label: L.username
                    inputAction: "next"
                    errorText: page.setup.errors.user || ""
                    onTextChanged: page.setup.userText = text
                }
                Row {
                    width: parent.width
                    spacing: 8
                    visible: userField.visible
                    TvTextField {
                        id: passwordField
                        objectName: "passwordField"
                        width: parent.width - eye.width - 8
                        label: L.password
                        obscureText: !page.setup.showPassword
                        inputAction: "done"
                        errorText: page.setup.errors.password || ""
                        onTextChanged: page.setup.passwordText = text
                    }
                    TvFocusable {
                        id: eye
                        objectName: "passwordToggle"
                        anchors.bottom: passwordField.bottom
                        borderRadius: 24
                        ToolButton {
                            activeFocusOnTab: true
                            focus: true
                            implicitWidth: 44; implicitHeight: 44
                            contentItem: Text {
                                text: page.setup.showPassword ? "⊘" : "◉"
                                color: page.textColour
                                font.pixelSize: 22
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            ToolTip.visible: hovered || activeFocus
                            ToolTip.text: page.setup.showPassword ? "Passwort verbergen" : "Passwort anzeigen"
                            onClicked: page.setup.showPassword = !page.setup.showPassword
                            Keys.onPressed: (event) => {
                                if (ActivateKeys.isActivate(event.key)) {
                                    event.accepted = true
                                    page.setup.showPassword = !page.setup.showPassword
                                }
                            }
                        }
                    }
                }

                Column {
                    objectName: "furtherLogins"
                    width: parent.width
                    spacing: 10
                    visible: userField.visible && page.setup.loginCount > 1
                    Text {
                        text: L.additionalLogins
                        color: page.textColour
                        font.pixelSize: 18
                        font.weight: 600
                    }
                    Text {
                        width: parent.width
                        text: L.additionalLoginsNote(page.setup.loginCount)
                        color: page.faint
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: Math.max(0, page.setup.loginCount - 1)
                        Column {
                            id: further
                            required property int index
                            width: parent.width
                            spacing: 6
                            Text { text: L.loginNumber(further.index + 2); color: page.textColour; font.pixelSize: 15 }
                            TvTextField {
                                objectName: "furtherUser" + (further.index + 2)
                                width: parent.width
                                label: L.username
                                inputAction: "next"
                                onTextChanged: {
                                    const list = page.setup.furtherUsers.slice()
                                    list[further.index] = text
                                    page.setup.furtherUsers = list
                                }
                            }
                            TvTextField {
                                objectName: "furtherPassword" + (further.index + 2)
                                width: parent.width
                                label: L.password
                                obscureText: !page.setup.showPassword
                                inputAction: "done"
                                onTextChanged: {
                                    const list = page.setup.furtherPasswords.slice()
                                    list[further.index] = text
                                    page.setup.furtherPasswords = list
                                }
                            }
                        }
                    }
                }

                SetupButton {
                    id: mainButton
                    objectName: "mainButton"
                    filled: true
                    busy: page.setup.busy
                    text: (page.setup.busy ? "" : "→  ") + L.continueLabel
                    onActivated: page.setup.save()
                }
                SetupButton {
                    objectName: "withoutAccountButton"
                    text: L.continueWithoutAccount + "  ›"
                    onActivated: page.setup.continueWithoutAccount()
                }
                Text {
                    width: parent.width
                    text: L.worksWithoutAccount
                    color: page.faint
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: L.accountDetailsKeptAndSynced
                    color: page.faint
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The page's snack bar: one message at a time, 6 s.
    Rectangle {
        id: snack
        objectName: "setupMessage"
        property alias text: snackText.text
        function show(t) { text = t; snackTimer.restart() }
        visible: snackTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 48, snackText.implicitWidth + 48)
        height: snackText.implicitHeight + 28
        radius: 12
        color: Theme.snackBackground
        border.color: Theme.snackOutline
        Text {
            id: snackText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 96)
            color: page.textColour
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Timer { id: snackTimer; interval: 6000 }
    }
}
