import QtQuick
import QtQuick.Controls
import Telvar.Shell

// A settings card with a switch: icon, title, what the current state means, and the switch
// at the end. OK, Enter or a click flip it; the owner stores the new state and the card
// follows `checked`.
TvFocusable {
    id: tile
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property alias control: body
    signal toggledTo(bool on)
    width: parent ? parent.width : 400
    height: card.height + 2 * inset
    borderRadius: 12
    scrollIntoView: true
    padding: 4
    Rectangle {
        id: card
        width: tile.width - 2 * tile.inset
        height: Math.max(64, column.implicitHeight + 24)
        radius: 12
        color: Theme.cardBackground
        border.width: 1; border.color: Theme.cardOutline
        Item {
            id: body
            objectName: tile.objectName + "-body"
            anchors.fill: parent
            activeFocusOnTab: true
            focus: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: tile.title
            Accessible.checked: tile.checked
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                    event.accepted = true
                    tile.toggledTo(!tile.checked)
                }
            }
            Text {
                id: iconText
                anchors.left: parent.left; anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                visible: tile.icon !== ""
                text: tile.icon
                color: Theme.textColor; font.pixelSize: 26
                horizontalAlignment: Text.AlignHCenter
            }
            Column {
                id: column
                anchors.left: tile.icon !== "" ? iconText.right : parent.left
                anchors.leftMargin: tile.icon !== "" ? 14 : 16
                anchors.right: toggle.left; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: tile.title
                    color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: tile.objectName + "-summary"
                    width: parent.width
                    visible: text !== ""
                    text: tile.subtitle
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            MouseArea { anchors.fill: parent; onClicked: tile.toggledTo(!tile.checked) }
            Switch {
                id: toggle
                objectName: tile.objectName + "-switch"
                anchors.right: parent.right; anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                checked: tile.checked
                onToggled: tile.toggledTo(checked)
            }
        }
    }
}
