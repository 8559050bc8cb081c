import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// One station as a card: logo, name and detail line. In the own list ("list") it carries a
// favourite star and a remove button and plays when chosen; in a search result ("search") it
// shows whether the station is in the own list and adds it when chosen.
TvFocusable {
    id: row
    required property int index
    required property string stationId
    required property string name
    required property string details
    required property string logo
    required property bool marked
    required property bool dead
    property string mode: "list"
    readonly property bool listMode: mode === "list"
    readonly property alias tile: tile
    signal chosen(int index)
    signal starred(int index)
    signal removed(int index)

    width: ListView.view ? ListView.view.width : 400
    height: 64 + 2 * inset
    borderRadius: 12
    padding: 0
    scrollIntoView: true

    component RowButton: Rectangle {
        id: button
        property string glyph
        property string tip
        property color glyphColour: Theme.textColor
        signal activated()
        width: 44; height: 44; radius: 22
        activeFocusOnTab: true
        color: activeFocus ? Theme.focusOverlay : "transparent"
        border.width: activeFocus ? 2 : 0
        border.color: Theme.focusOutline
        ToolTip.visible: mouse.containsMouse || activeFocus
        ToolTip.text: tip
        ToolTip.delay: 400
        Text {
            anchors.centerIn: parent
            text: button.glyph
            color: button.glyphColour
            font.family: "DejaVu Sans"; font.pixelSize: 22
        }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                button.activated(); event.accepted = true
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; onClicked: button.activated() }
    }

    Row {
        spacing: 4
        Rectangle {
            id: tile
            objectName: (row.listMode ? "radio-row-" : "radio-result-") + row.index
            width: row.width - 2 * row.inset - (row.listMode ? star.width + remove.width + 8 : 0)
            height: 64
            radius: 12
            activeFocusOnTab: true
            focus: true
            color: Theme.cardBackground
            opacity: !row.listMode && row.marked ? 0.6 : 1
            Accessible.name: row.name
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                    // A result already in the list no longer reacts.
                    if (row.listMode || !row.marked)
                        row.chosen(row.index)
                    event.accepted = true
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: row.listMode || !row.marked
                onClicked: { tile.forceActiveFocus(); row.chosen(row.index) }
            }
            StationLogo {
                id: logoBox
                x: 10
                width: row.listMode ? 44 : 40; height: width
                anchors.verticalCenter: parent.verticalCenter
                url: row.logo
            }
            Column {
                anchors.left: logoBox.right; anchors.leftMargin: 12
                anchors.right: mark.visible ? mark.left : parent.right; anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "radio-name-" + row.index
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textColor
                    font.pixelSize: 16; font.weight: 600
                }
                Text {
                    objectName: "radio-details-" + row.index
                    width: parent.width
                    text: row.listMode && row.dead ? L.stationNoLongerAnswers(row.details) : row.details
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.listMode && row.dead ? Theme.error : Theme.textQuiet
                    font.pixelSize: 13
                }
            }
            Text {
                id: mark
                objectName: "radio-mark-" + row.index
                visible: !row.listMode
                anchors.right: parent.right; anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                // check_circle / add_circle_outline
                text: row.marked ? "✔" : "⊕"
                color: row.marked ? "#43a047" : Theme.primary
                font.family: "DejaVu Sans"; font.pixelSize: 24
            }
        }
        RowButton {
            id: star
            objectName: "radio-star-" + row.index
            visible: row.listMode
            anchors.verticalCenter: parent.verticalCenter
            glyph: row.marked ? "★" : "☆"
            glyphColour: row.marked ? "#ffc107" : Theme.textColor
            tip: L.favourite
            onActivated: row.starred(row.index)
        }
        RowButton {
            id: remove
            objectName: "radio-remove-" + row.index
            visible: row.listMode
            anchors.verticalCenter: parent.verticalCenter
            glyph: "✕"
            tip: L.remove
            onActivated: row.removed(row.index)
        }
    }
}
