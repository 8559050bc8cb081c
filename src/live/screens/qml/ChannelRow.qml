import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Live

// One row of the channel list: number, logo, name with the catch-up mark, what runs now,
// and the favourite star. OK, a tap or a click plays or opens the channel.
TvFocusable {
    id: row
    required property int index
    required property int number
    required property string title
    required property string logo
    required property bool archive
    required property bool favourite
    required property bool selected
    required property int channelId
    required property string qualities
    required property LiveTvScreen screen
    readonly property alias tile: tile

    width: ListView.view ? ListView.view.width : 400
    height: 64 + 2 * inset
    borderRadius: 8
    padding: 0
    scrollIntoView: false

    Row {
        spacing: 4
        Rectangle {
            id: tile
            objectName: "live-row-" + row.index
            width: row.width - 2 * row.inset - star.width - 4
            height: 64
            radius: 8
            activeFocusOnTab: true
            focus: true
            color: row.selected ? Theme.listSelectedBackground : "transparent"
            onActiveFocusChanged: row.screen.channelFocus(row.index, activeFocus)
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                    row.screen.channelOk(row.index); event.accepted = true
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: row.screen.mouseDown(row.index)
                onClicked: { tile.forceActiveFocus(); row.screen.channelOk(row.index) }
            }
            Text {
                id: numberText
                x: 0; width: 34
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: row.number
                color: Theme.textQuiet
                font.pixelSize: 13
            }
            Item {
                id: logoBox
                x: 38; width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                SizedImage {
                    id: logoImage
                    anchors.fill: parent
                    visible: row.logo !== ""
                    url: row.logo
                    cacheWidth: 96
                    errorView: Component { Text { text: "▣"; color: Theme.textQuiet; font.family: "DejaVu Sans"; font.pixelSize: 22; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter } }
                }
                Text {
                    anchors.centerIn: parent
                    visible: row.logo === ""
                    text: "▣"
                    color: Theme.textQuiet
                    font.family: "DejaVu Sans"; font.pixelSize: 22
                }
            }
            Column {
                anchors.left: logoBox.right; anchors.leftMargin: 10
                anchors.right: parent.right; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    width: parent.width
                    height: 24
                    spacing: 6
                    Text {
                        visible: row.archive
                        anchors.verticalCenter: parent.verticalCenter
                        text: "◷"
                        color: Theme.textColor
                        font.family: "DejaVu Sans"; font.pixelSize: 16
                    }
                    Text {
                        objectName: "live-row-title"
                        width: parent.width - (row.archive ? 24 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textColor
                        font.pixelSize: 15; font.weight: 600
                    }
                }
                ProgrammeLine {
                    id: now
                    source: row.screen.programmes
                    channelId: row.channelId
                }
                Text {
                    objectName: "live-row-now"
                    visible: now.running
                    width: parent.width
                    text: now.timeLine
                    elide: Text.ElideRight
                    color: Theme.textQuiet
                    font.pixelSize: 11
                }
                Text {
                    visible: now.running
                    width: parent.width
                    text: now.title
                    elide: Text.ElideRight
                    color: Theme.textColor
                    font.pixelSize: 12
                }
                // The qualities a bundled row holds.
                Text {
                    objectName: "live-row-qualities"
                    visible: row.qualities.length > 0
                    width: parent.width
                    text: row.qualities
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textColor
                    font.pixelSize: 10; font.weight: 700
                }
            }
        }
        Rectangle {
            id: star
            objectName: "live-star-" + row.index
            width: 44; height: 44
            radius: 22
            anchors.verticalCenter: tile.verticalCenter
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            ToolTip.visible: starMouse.containsMouse
            ToolTip.text: L.favourite
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                    row.screen.toggleFavourite(row.index); event.accepted = true
                }
            }
            Text {
                anchors.centerIn: parent
                text: row.favourite ? "★" : "☆"
                color: row.favourite ? "#FFC107" : Theme.textQuiet
                font.family: "DejaVu Sans"; font.pixelSize: 22
            }
            MouseArea {
                id: starMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: row.screen.toggleFavourite(row.index)
            }
        }
    }
}
