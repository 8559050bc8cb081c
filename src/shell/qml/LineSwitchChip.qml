import QtQuick
import Telvar.L10n
import Telvar.Shell

// The pill in a start page's header with the active line's name; activating it asks the page
// to open the line picker.
TvFocusable {
    id: chip
    property Item nextNode: null
    property color iconColour: Theme.white
    property color background: Theme.alpha(Theme.black, 0.45)
    property color borderColour: "transparent"
    property bool hasBorder: false
    readonly property alias chipNode: node
    signal tapped()

    borderRadius: 999
    scrollIntoView: false
    padding: 0

    required property LineChoice lines

    Item {
        id: node
        objectName: "lineChip"
        implicitWidth: pill.width
        implicitHeight: pill.height
        width: implicitWidth; height: implicitHeight
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: L.switchLine
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat) return
            const key = FocusEnvironment.mirrorArrowKey(event.key)
            if (ActivateKeys.isActivateOrSpace(key)) {
                chip.tapped(); event.accepted = true
            } else if (key === Qt.Key_Down) {
                if (chip.nextNode) chip.nextNode.forceActiveFocus()
                event.accepted = true
            } else if (key === Qt.Key_Up) {
                event.accepted = true
            }
        }
        Rectangle {
            id: pill
            width: row.implicitWidth + 24
            height: row.implicitHeight + 12
            radius: height / 2
            color: chip.background
            border.width: chip.hasBorder ? 1 : 0
            border.color: chip.borderColour
            Row {
                id: row
                anchors.centerIn: parent
                Text { text: "⎇"; color: chip.iconColour; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
                Item { width: 7; height: 1 }
                Text {
                    objectName: "lineChipName"
                    text: lines.currentLineName
                    color: Theme.white; font.pixelSize: 13; font.weight: 600
                    anchors.verticalCenter: parent.verticalCenter
                }
                Item { width: 6; height: 1 }
                Text { text: "⇄"; color: chip.iconColour; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
            }
            TapHandler { onTapped: chip.tapped() }
        }
    }
}
