import QtQuick

// The round mark of the active profile: its first letter on a filled circle.
Rectangle {
    id: badge
    property string name
    property int size: 36
    width: size; height: size; radius: size / 2
    color: "#FF3A2E22"
    border.width: 1; border.color: "#66F2A33C"
    Text {
        anchors.centerIn: parent
        text: badge.name.length > 0 ? badge.name.charAt(0).toUpperCase() : ""
        color: "#FFF5E9D7"; font.pixelSize: badge.size * 0.45; font.weight: 700
    }
}
