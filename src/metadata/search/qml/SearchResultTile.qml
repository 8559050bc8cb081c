import QtQuick
import Telvar.Shell

// One hit: a 48 × 64 picture (or the area's icon), the title in up to two lines and the
// area with the hit's subtitle in one.
TvFocusable {
    id: tileFrame
    property var hit: ({})
    property string name: ""
    property bool autofocus: false
    signal chosen()
    readonly property alias tile: tile
    borderRadius: 12
    padding: 0
    scrollIntoView: true
    height: 76 + 2 * inset

    Rectangle {
        id: tile
        objectName: tileFrame.name
        width: tileFrame.width - 2 * tileFrame.inset
        height: 76
        radius: 12
        color: Theme.cardBackground
        activeFocusOnTab: true
        focus: tileFrame.autofocus
        Accessible.name: tileFrame.hit.title || ""
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                tileFrame.chosen(); event.accepted = true
            }
        }
        MouseArea { anchors.fill: parent; onClicked: { tile.forceActiveFocus(); tileFrame.chosen() } }
        Rectangle {
            id: picture
            x: 10; width: 48; height: 64; radius: 6
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.alpha(Theme.black, 0.35)
            clip: true
            SizedImage {
                id: image
                anchors.fill: parent
                url: tileFrame.hit.image || ""
                fit: Image.PreserveAspectCrop
                visible: status === Image.Ready
            }
            SearchSectionHeader {
                visible: !image.visible
                anchors.centerIn: parent
                icon: tileFrame.hit.icon || ""
                spacing: 0
            }
        }
        Column {
            anchors.left: picture.right; anchors.leftMargin: 12
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: tileFrame.name + "-title"
                width: parent.width
                text: tileFrame.hit.title || ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.textColor
                font.pixelSize: 15; font.weight: 600
            }
            Text {
                width: parent.width
                text: tileFrame.hit.subtitle || ""
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Theme.textQuiet
                font.pixelSize: 12
            }
        }
    }
}
