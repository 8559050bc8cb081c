import QtQuick

// The circular picture of a profile: the colour and the white icon of its index. Twelve
// pictures; any other index wraps (12 is 0, -1 is 11).
Rectangle {
    id: avatar
    property int avatarIndex: 0
    property real radiusPx: 20
    // face, face_3, face_6, child_care, pets, sports_esports, rocket_launch, star, favorite,
    // movie, music_note, sports_soccer, as glyphs of DejaVu Sans.
    readonly property var icons: ["☺", "☻", "⚇", "✿", "♘", "⚄", "✈", "★", "♥", "▶", "♪", "◎"]
    readonly property var colours: ["#5C6BC0", "#26A69A", "#EF5350", "#FFA726", "#AB47BC", "#66BB6A",
                                    "#29B6F6", "#FFCA28", "#EC407A", "#8D6E63", "#78909C", "#9CCC65"]
    readonly property int slot: ((avatarIndex % 12) + 12) % 12
    width: 2 * radiusPx; height: width; radius: radiusPx
    color: colours[slot]
    Text {
        objectName: "avatarIcon"
        anchors.centerIn: parent
        text: avatar.icons[avatar.slot]
        color: "white"
        font.family: "DejaVu Sans"
        font.pixelSize: 1.1 * avatar.radiusPx
    }
}
