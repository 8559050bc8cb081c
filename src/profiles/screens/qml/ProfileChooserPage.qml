import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell

// "Who's watching?": every profile as a tile with its picture, the lock badge of a PIN and
// the child badge of a kids profile. Choosing a tile asks the profile's PIN, if it has one,
// and then opens the main shell. With a single profile the choice makes itself.
Rectangle {
    id: page
    objectName: "profileChooserPage"
    required property ProfileScreens screens
    color: Theme.introGround
    focus: true

    property bool shownOnce: false
    StackView.onActivated: {
        if (shownOnce)
            return
        shownOnce = true
        // Once the stack has finished showing the page (a choice may replace it at once) and
        // has given it the focus.
        Qt.callLater(function () {
            page.screens.chooserShown(page)
            page.focusActive()
        })
    }

    function focusActive() {
        if (pinDialog.visible)
            return
        const list = page.screens.profiles
        for (let i = 0; i < list.length; ++i) {
            if (list[i].active) {
                const tile = tiles.itemAt(i)
                if (tile) tile.takeFocus()
                return
            }
        }
        if (tiles.count > 0) tiles.itemAt(0).takeFocus()
    }

    property string pinProfile: ""
    Connections {
        target: page.screens
        function onPinWanted(place, id, title) {
            if (place !== page)
                return
            page.pinProfile = id
            pinDialog.title = title
            pinDialog.open()
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 0
        Text {
            objectName: "chooserTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.whoIsWatching
            color: Theme.white
            font.pixelSize: 30
            font.weight: 600
        }
        Item { width: 1; height: 36 }
        Flow {
            id: flow
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, tiles.count * (tileWidth + spacing) - spacing)
            readonly property real tileWidth: 88 + 2 * 8 + 2 * 4 + 24
            spacing: 28
            Repeater {
                id: tiles
                model: page.screens.profiles
                delegate: TvFocusable {
                    id: frame
                    required property var modelData
                    required property int index
                    function takeFocus() { node.forceActiveFocus() }
                    width: flow.tileWidth
                    borderRadius: 16
                    padding: 8
                    Item {
                        id: node
                        objectName: "profileTile-" + frame.modelData.id
                        width: frame.width - 2 * frame.inset
                        height: tileColumn.height
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: frame.modelData.name
                        Column {
                            id: tileColumn
                            width: parent.width
                            spacing: 10
                            Item {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 88; height: 88
                                ProfileAvatar { avatarIndex: frame.modelData.avatarIndex; radiusPx: 44 }
                                Badge {
                                    objectName: "pinBadge"
                                    visible: frame.modelData.hasPin
                                    anchors.right: parent.right; anchors.bottom: parent.bottom
                                    LockGlyph { anchors.centerIn: parent }
                                }
                                Badge {
                                    objectName: "kidsBadge"
                                    visible: frame.modelData.isKids
                                    anchors.left: parent.left; anchors.bottom: parent.bottom
                                    glyph: "✿"
                                }
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: frame.modelData.name
                                color: Theme.alpha(Theme.white, 0.70)
                                font.pixelSize: 16
                                elide: Text.ElideRight
                            }
                        }
                        Keys.onLeftPressed: { const t = tiles.itemAt(frame.index - 1); if (t) t.takeFocus() }
                        Keys.onRightPressed: { const t = tiles.itemAt(frame.index + 1); if (t) t.takeFocus() }
                        Keys.onReturnPressed: page.screens.choose(page, frame.modelData.id, false)
                        Keys.onEnterPressed: page.screens.choose(page, frame.modelData.id, false)
                        Keys.onSpacePressed: page.screens.choose(page, frame.modelData.id, false)
                        MouseArea { anchors.fill: parent; onClicked: page.screens.choose(page, frame.modelData.id, false) }
                    }
                }
            }
        }
    }

    // A padlock of 14 px: the shackle over the body.
    component LockGlyph: Item {
        width: 10; height: 14
        Rectangle { x: 1.5; y: 0; width: 7; height: 9; radius: 3.5; color: "transparent"; border.color: Theme.white; border.width: 1.6 }
        Rectangle { x: 0; y: 5.5; width: 10; height: 8; radius: 1.5; color: Theme.white }
    }
    component Badge: Rectangle {
        property string glyph
        width: 24; height: 24; radius: 12
        color: Theme.shade
        Text {
            anchors.centerIn: parent
            text: parent.glyph
            color: Theme.white
            font.family: "DejaVu Sans"
            font.pixelSize: 14
        }
    }

    Text {
        objectName: "chooserFoot"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        text: page.screens.footLine
        color: Theme.alpha(Theme.white, 0.38)
        font.pixelSize: 13
    }

    PinDialog {
        id: pinDialog
        parent: Overlay.overlay
        onEntered: (pin) => page.screens.submitPin(page, page.pinProfile, pin, false)
        onClosed: Qt.callLater(page.focusActive)
    }
}
