import QtQuick
import Telvar.Shell

// The round mark of the active profile: its first letter on a filled circle.
Rectangle {
    id: badge
    property string name
    property int size: 36
    width: size; height: size; radius: size / 2
    color: Theme.surfaceContainerHigh
    border.width: 1; border.color: Theme.alpha(Theme.primary, 0.40)
    Text {
        anchors.centerIn: parent
        text: badge.name.length > 0 ? badge.name.charAt(0).toUpperCase() : ""
        color: Theme.textColor; font.pixelSize: badge.size * 0.45; font.weight: 700
    }
}
