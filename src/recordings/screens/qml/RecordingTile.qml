import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// One finished recording or one series folder: the thumbnail (the cover, else an icon on a
// dark ground), the name, the detail line, and a delete button beside the row.
Item {
    id: tile
    required property var entry
    property string baseName: "recording"
    readonly property bool isFolder: entry.kind === "folder"
    readonly property alias control: row.control
    signal activated()
    signal deleteRequested()
    height: Math.max(row.height, 48)

    TvFocusable {
        id: row
        objectName: tile.baseName
        property alias control: body
        width: tile.width - deleteButton.width - 8
        height: card.height + 2 * inset
        borderRadius: 12
        scrollIntoView: false
        padding: 0
        Rectangle {
            id: card
            width: row.width - 2 * row.inset
            height: 84
            radius: 12
            color: Theme.cardBackground
            border.width: 1; border.color: Theme.cardOutline
            Item {
                id: body
                objectName: tile.baseName + "-body"
                anchors.fill: parent
                activeFocusOnTab: true
                focus: true
                Accessible.role: Accessible.Button
                Accessible.name: tile.entry.title
                Keys.onPressed: (event) => {
                    if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                        event.accepted = true
                        tile.activated()
                    }
                }
                Rectangle {
                    id: thumb
                    x: 8; anchors.verticalCenter: parent.verticalCenter
                    width: 54; height: 72; radius: 6
                    color: Theme.alpha(Theme.black, 0.26)
                    clip: true
                    readonly property bool pictured: tile.entry.cover !== "" && picture.status !== Image.Error
                    SizedImage {
                        id: picture
                        anchors.fill: parent
                        visible: thumb.pictured
                        url: tile.entry.cover
                        fit: Image.PreserveAspectCrop
                        cacheWidth: 108
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !thumb.pictured
                        text: tile.isFolder ? "🎞" : (tile.entry.live ? "📺" : "🎬")
                        color: Theme.primary; font.pixelSize: 24
                    }
                }
                Column {
                    anchors.left: thumb.right; anchors.leftMargin: 12
                    anchors.right: parent.right; anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Row {
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: tile.baseName + "-title"
                            width: parent.width - (badge.visible ? badge.width + 8 : 0)
                            text: tile.entry.title
                            color: Theme.textColor; font.pixelSize: 16; font.weight: 600
                            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                        }
                        // The age rating of the recording.
                        FskBadge {
                            id: badge
                            objectName: tile.baseName + "-age"
                            rating: tile.entry.fsk >= 0 ? tile.entry.fsk : null
                        }
                    }
                    Text {
                        objectName: tile.baseName + "-detail"
                        width: parent.width
                        text: tile.entry.detail
                        color: Theme.textQuiet; font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: tile.activated() }
            }
        }
    }
    LineButton {
        id: deleteButton
        objectName: tile.baseName + "-delete"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: "🗑"
        Accessible.name: tile.isFolder ? L.deleteSeries : L.delete_
        ToolTip.visible: control.hovered || control.activeFocus
        ToolTip.text: tile.isFolder ? L.deleteSeries : L.delete_
        onActivated: tile.deleteRequested()
    }
}
