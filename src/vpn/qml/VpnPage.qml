import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Vpn

// The VPN settings: the desktop notice, the outgoing address, the switch and autoconnect, the
// server choice and the stored configurations with their editor. The page connects nothing.
Rectangle {
    id: page
    objectName: "vpnPage"
    color: Theme.background
    required property VpnScreens vpn
    readonly property VpnPageState st: vpn.makePage(page)
    focus: true

    function back() {
        if (st.editorOpen) {
            editor.cancel()
            return
        }
        st.close()
    }
    Keys.onEscapePressed: (event) => { event.accepted = true; page.back() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.back() }
    Component.onCompleted: Qt.callLater(() => useRow.control.forceActiveFocus())

    // The cards are made again after every change of the list, so the control that had the
    // focus may be gone: the focus goes to the same control of the nearest card left, else to
    // the add button, else to the switch.
    property string lastFocusName: ""
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const f = page.Window.activeFocusItem
            if (f && f.objectName.startsWith("vpn"))
                page.lastFocusName = f.objectName
        }
    }
    Connections {
        target: page.st
        function onChanged() { Qt.callLater(page.repairFocus) }
    }
    function findNamed(item, name) {
        if (item.objectName === name && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    function repairFocus() {
        const f = page.Window.activeFocusItem
        if (st.editorOpen || (f && f !== page && f.objectName !== "content-vpn"))
            return
        const m = /^(vpn[A-Za-z]+)-(\d+)-button$/.exec(page.lastFocusName)
        if (m) {
            for (let i = Math.min(Number(m[2]), st.configs.length - 1); i >= 0; --i) {
                const same = findNamed(column, m[1] + "-" + i + "-button")
                if (same) {
                    same.forceActiveFocus()
                    return
                }
            }
        }
        (st.canAdd ? addButton.control : useRow.control).forceActiveFocus()
    }

    Row {
        id: header
        x: 16; y: 12
        spacing: 8
        VpnButton {
            objectName: "pageBack"
            icon: header.LayoutMirroring.enabled ? "→" : "←"
            control.ToolTip.text: L.back
            control.ToolTip.visible: control.hovered || control.activeFocus
            control.Accessible.name: L.back
            onActivated: page.back()
        }
        Text {
            objectName: "pageTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: "VPN"
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
        }
    }

    ContentFocusScope {
        key: "vpn"
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
        ArrowNavigator {
            anchors.fill: parent
            controller: list
            Flickable {
                id: list
                anchors.fill: parent
                contentHeight: column.height
                clip: true
                Column {
                    id: column
                    width: list.width
                    spacing: 6
                    Rectangle {
                        width: parent.width
                        height: notice.implicitHeight + 24
                        radius: 12
                        color: Theme.cardBackground
                        border.width: 1; border.color: Theme.cardOutline
                        Text {
                            id: notice
                            objectName: "vpnDesktopNotice"
                            x: 16; y: 12
                            width: parent.width - 32
                            text: L.vpnDesktopNotice
                            color: Theme.textColor; font.pixelSize: 14
                            wrapMode: Text.Wrap
                        }
                    }
                    Item {
                        width: parent.width
                        height: Math.max(44, addressText.implicitHeight)
                        Text {
                            id: addressText
                            objectName: "vpnOutgoingAddress"
                            anchors.left: parent.left
                            anchors.right: measure.left; anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.st.outgoingText
                            color: Theme.textColor; font.pixelSize: 15
                            wrapMode: Text.Wrap
                        }
                        BusyIndicator {
                            objectName: "vpnCheckBusy"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24; height: 24
                            visible: page.st.checkBusy
                            running: visible
                        }
                        VpnButton {
                            id: measure
                            objectName: "vpnMeasureAgain"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !page.st.checkBusy
                            text: L.vpnMeasureAgain
                            onActivated: page.st.measureAgain()
                        }
                    }
                    VpnRow {
                        id: useRow
                        objectName: "vpnUse"
                        switchRow: true
                        title: L.vpnUse
                        subtitle: L.vpnUseSubtitle
                        checked: page.st.enabled
                        onChosen: page.st.setEnabled(!page.st.enabled)
                    }
                    VpnRow {
                        objectName: "vpnAutoConnect"
                        switchRow: true
                        title: L.vpnAutoConnect
                        checked: page.st.autoConnect
                        onChosen: page.st.setAutoConnect(!page.st.autoConnect)
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.divider }
                    Text {
                        text: L.vpnSelection
                        color: Theme.textColor; font.pixelSize: 17; font.weight: 700
                        topPadding: 6
                    }
                    Repeater {
                        model: [{ key: "fastest", text: L.vpnModeFastest },
                                { key: "priority", text: L.vpnModePriority },
                                { key: "fixed", text: L.vpnModeFixed }]
                        VpnRow {
                            required property var modelData
                            objectName: "vpnMode-" + modelData.key
                            title: modelData.text
                            checked: page.st.mode === modelData.key
                            onChosen: page.st.setMode(modelData.key)
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.divider }
                    Text {
                        objectName: "vpnAccountsHeading"
                        text: page.st.accountsHeading
                        color: Theme.textColor; font.pixelSize: 17; font.weight: 700
                        topPadding: 6
                    }
                    Repeater {
                        model: page.st.configs
                        Rectangle {
                            id: card
                            required property var modelData
                            required property int index
                            objectName: "vpnConfig-" + index
                            width: column.width
                            height: Math.max(64, texts.implicitHeight + 20)
                            radius: 12
                            color: Theme.cardBackground
                            border.width: 1; border.color: Theme.cardOutline
                            Item {
                                id: leading
                                anchors.left: parent.left; anchors.leftMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: 52; height: 48
                                VpnButton {
                                    objectName: "vpnFixed-" + card.index
                                    anchors.centerIn: parent
                                    visible: page.st.mode === "fixed"
                                    icon: card.modelData.fixed ? "◉" : "○"
                                    control.Accessible.name: card.modelData.name
                                    onActivated: page.st.chooseFixed(card.modelData.id)
                                }
                                Text {
                                    anchors.centerIn: parent
                                    visible: page.st.mode !== "fixed"
                                    text: "🔒"
                                    color: Theme.textColor; font.pixelSize: 22
                                }
                            }
                            Column {
                                id: texts
                                anchors.left: leading.right; anchors.leftMargin: 8
                                anchors.right: actions.left; anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    objectName: "vpnConfigName-" + card.index
                                    width: parent.width
                                    text: card.modelData.name
                                    color: Theme.textColor; font.pixelSize: 16; font.weight: 600
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "vpnConfigSubtitle-" + card.index
                                    width: parent.width
                                    visible: text !== ""
                                    text: card.modelData.subtitle
                                    color: Theme.textQuiet; font.pixelSize: 13
                                    elide: Text.ElideRight
                                }
                            }
                            Row {
                                id: actions
                                anchors.right: parent.right; anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                VpnButton {
                                    objectName: "vpnEdit-" + card.index
                                    icon: "✎"
                                    control.Accessible.name: L.vpnEditTitle
                                    control.ToolTip.text: L.vpnEditTitle
                                    control.ToolTip.visible: control.hovered || control.activeFocus
                                    onActivated: page.st.openEditor(card.modelData.id)
                                }
                                VpnButton {
                                    objectName: "vpnDelete-" + card.index
                                    icon: "🗑"
                                    control.Accessible.name: L.delete_
                                    control.ToolTip.text: L.delete_
                                    control.ToolTip.visible: control.hovered || control.activeFocus
                                    onActivated: page.st.removeConfig(card.modelData.id)
                                }
                            }
                        }
                    }
                    VpnButton {
                        id: addButton
                        objectName: "vpnAdd"
                        visible: page.st.canAdd
                        icon: "+"
                        text: L.vpnAdd
                        onActivated: page.st.openEditor("")
                    }
                    Text {
                        objectName: "vpnNordHint"
                        width: parent.width
                        topPadding: 8
                        text: L.vpnNordHint
                        color: Theme.textFaint; font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    VpnConfigEditor {
        id: editor
        st: page.st
        onClosed: Qt.callLater(() => (page.st.canAdd ? addButton.control : useRow.control).forceActiveFocus())
    }
}
