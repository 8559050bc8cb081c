import QtQuick
import QtQuick.Controls
import Telvar.Shell

// A row of the VPN page: a switch (`switchRow`) or a radio choice with its text; OK, Enter or
// a click choose it. The owner stores the choice and the row follows `checked`.
TvFocusable {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool switchRow: false
    property alias control: body
    signal chosen()
    width: parent ? parent.width : 400
    height: card.height + 2 * inset
    borderRadius: 10
    scrollIntoView: true
    padding: 2
    Rectangle {
        id: card
        width: row.width - 2 * row.inset
        height: Math.max(52, column.implicitHeight + 16)
        radius: 10
        color: "transparent"
        Item {
            id: body
            objectName: row.objectName + "-body"
            anchors.fill: parent
            activeFocusOnTab: true
            focus: true
            Accessible.role: row.switchRow ? Accessible.CheckBox : Accessible.RadioButton
            Accessible.name: row.title
            Accessible.checked: row.checked
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                    event.accepted = true
                    row.chosen()
                }
            }
            Text {
                id: radio
                visible: !row.switchRow
                anchors.left: parent.left; anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.checked ? "◉" : "○"
                color: row.checked ? Theme.primary : Theme.textColor
                font.pixelSize: 22
            }
            Column {
                id: column
                anchors.left: row.switchRow ? parent.left : radio.right
                anchors.leftMargin: 12
                anchors.right: row.switchRow ? toggle.left : parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: row.title
                    color: Theme.textColor; font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: row.subtitle
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            MouseArea { anchors.fill: parent; onClicked: row.chosen() }
            Switch {
                id: toggle
                objectName: row.objectName + "-switch"
                visible: row.switchRow
                anchors.right: parent.right; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                checked: row.checked
                onToggled: { checked = Qt.binding(() => row.checked); row.chosen() }
            }
        }
    }
}
