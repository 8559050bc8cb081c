import QtQuick
import Telvar.Shell

// A card of a settings overview: icon, title, subtitle of up to four lines and a chevron.
TvFocusable {
    id: tile
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property alias control: body
    signal activated()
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
            Accessible.role: Accessible.Button
            Accessible.name: tile.title
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                    event.accepted = true
                    tile.activated()
                }
            }
            Text {
                id: iconText
                anchors.left: parent.left; anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                text: tile.icon
                color: Theme.textColor; font.pixelSize: 26
                horizontalAlignment: Text.AlignHCenter
            }
            Column {
                id: column
                anchors.left: iconText.right; anchors.leftMargin: 14
                anchors.right: chevron.left; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: tile.title
                    color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    visible: text !== ""
                    text: tile.subtitle
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap; maximumLineCount: 4; elide: Text.ElideRight
                }
            }
            Text {
                id: chevron
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "›"
                color: Theme.textColor; font.pixelSize: 24
            }
            MouseArea { anchors.fill: parent; onClicked: tile.activated() }
        }
    }
}
