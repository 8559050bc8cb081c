import QtQuick
import Telvar.Shell

// One entry of a picker's list: symbol, name and, for a place to go on to, a chevron.
TvFocusable {
    id: row
    // The name of the control that takes the focus inside the frame.
    property string name
    property string symbol
    property string text
    property bool chevron: false
    property bool enabled: true
    signal activated()
    width: parent ? parent.width : 0
    height: 52 + 2 * inset
    borderRadius: 10
    scrollIntoView: true
    padding: 0
    Item {
    objectName: row.name
    width: rowBody.width; height: rowBody.height
    focus: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: row.text
    Keys.onPressed: (event) => {
        if (row.enabled && !event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
            row.activated()
            event.accepted = true
        }
    }
    Rectangle {
        id: rowBody
        width: row.width - 2 * row.inset
        height: 52
        radius: 10
        color: Theme.cardBackground
        opacity: row.enabled ? 1 : 0.6
        Text {
            id: rowSymbol
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.symbol
            color: Theme.textColor; font.pixelSize: 20; font.family: "DejaVu Sans"
        }
        Text {
            anchors.left: rowSymbol.right; anchors.leftMargin: 12
            anchors.right: rowChevron.left; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            elide: Text.ElideMiddle
            color: Theme.textColor; font.pixelSize: 15
        }
        Text {
            id: rowChevron
            anchors.right: parent.right; anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: row.chevron
            text: "›"
            color: Theme.textColor; font.pixelSize: 22
        }
        MouseArea { anchors.fill: parent; enabled: row.enabled; onClicked: row.activated() }
    }
}
}
