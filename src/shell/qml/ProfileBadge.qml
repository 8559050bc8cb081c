import QtQuick
import Telvar.Shell

// The round mark of a profile: with a picture index, the picture's colour and white icon
// (twelve pictures; any other index wraps, 12 is 0, -1 is 11); without one, its first letter.
Rectangle {
    id: badge
    property string name
    property int size: 36
    property bool hasPicture: false
    property int avatarIndex: 0
    // face, face_3, face_6, child_care, pets, sports_esports, rocket_launch, star, favorite,
    // movie, music_note, sports_soccer, as glyphs of DejaVu Sans.
    readonly property var icons: ["☺", "☻", "⚇", "✿", "♘", "⚄", "✈", "★", "♥", "▶", "♪", "◎"]
    readonly property var colours: ["#5C6BC0", "#26A69A", "#EF5350", "#FFA726", "#AB47BC", "#66BB6A",
                                    "#29B6F6", "#FFCA28", "#EC407A", "#8D6E63", "#78909C", "#9CCC65"]
    readonly property int slot: ((avatarIndex % 12) + 12) % 12
    width: size; height: size; radius: size / 2
    color: hasPicture ? colours[slot] : Theme.surfaceContainerHigh
    border.width: hasPicture ? 0 : 1
    border.color: Theme.alpha(Theme.primary, 0.40)
    Text {
        objectName: "avatarIcon"
        anchors.centerIn: parent
        text: badge.hasPicture ? badge.icons[badge.slot]
                               : (badge.name.length > 0 ? badge.name.charAt(0).toUpperCase() : "")
        color: badge.hasPicture ? Theme.white : Theme.textColor
        font.family: badge.hasPicture ? "DejaVu Sans" : Qt.application.font.family
        font.pixelSize: badge.hasPicture ? badge.size * 0.55 : badge.size * 0.45
        font.weight: badge.hasPicture ? Font.Normal : 700
    }
}
