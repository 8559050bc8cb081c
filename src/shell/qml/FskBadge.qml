import QtQuick

// A German age rating (0, 6, 12, 16, 18) as a small coloured diamond with the number upright
// in it. Without a rating it draws nothing and takes no space. The turn does not change the
// space it takes: always `size` × `size`.
Item {
    id: root

    // A number, or null/undefined for none.
    property var rating: null
    property real size: 22

    readonly property bool shown: rating !== null && rating !== undefined
    readonly property color fill: !shown ? "transparent"
                                  : rating === 0 ? "#FFF5F5F5"
                                  : rating === 6 ? "#FFFFD400"
                                  : rating === 12 ? "#FF66BB44"
                                  : rating === 16 ? "#FF2E9BD6"
                                  : "#FFE53935"
    readonly property color ink: shown && rating === 0 ? "#DD000000" : "#FFFFFFFF"

    visible: shown
    implicitWidth: shown ? size : 0
    implicitHeight: shown ? size : 0
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        objectName: "fskDiamond"
        anchors.fill: parent
        visible: root.shown
        color: root.fill
        radius: 0.18 * root.size
        border.width: 1
        border.color: "#42000000"
        rotation: 45
        antialiasing: true

        Text {
            objectName: "fskNumber"
            anchors.centerIn: parent
            rotation: -45
            text: root.shown ? String(root.rating) : ""
            color: root.ink
            font.weight: 800
            font.pixelSize: Math.max(1, 0.42 * root.size)
        }
    }
}
