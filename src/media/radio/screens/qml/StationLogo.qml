import QtQuick
import Telvar.Shell

// A station's logo with rounded corners, filled; without one, or when it cannot be loaded, a
// radio sign on a dark translucent square.
Item {
    id: logo
    property string url: ""
    property int cacheWidth: 96
    property real glyphSize: 22
    property real radius: 8

    Rectangle {
        anchors.fill: parent
        radius: logo.radius
        color: Theme.alpha(Theme.black, 0.35)
        visible: logo.url === "" || picture.status === Image.Error
        Text {
            anchors.centerIn: parent
            text: "♫"
            color: Theme.textQuiet
            font.family: "DejaVu Sans"
            font.pixelSize: logo.glyphSize
        }
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: logo.radius
        clip: true
        color: "transparent"
        visible: logo.url !== "" && picture.status !== Image.Error
        SizedImage {
            id: picture
            anchors.fill: parent
            url: logo.url
            fit: Image.PreserveAspectCrop
            cacheWidth: logo.cacheWidth
        }
    }
}
