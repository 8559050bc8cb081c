import QtQuick
import Telvar.Shell
import Qt5Compat.GraphicalEffects

// A cover in a small portrait frame with rounded corners, or `icon` on a dark backdrop when
// there is no picture or it cannot be loaded. Pictures of http:// and https:// addresses
// come through the poster cache; anything else is read as a local file. Every tile of the
// program has the same size.
Item {
    id: tile
    property string source: ""
    property string icon: "🎞"
    readonly property bool showsPicture: source !== "" && picture.status !== Image.Error
    readonly property bool remote: source.startsWith("http://") || source.startsWith("https://")
    width: 60
    height: 84

    Rectangle {
        objectName: "coverFallback"
        anchors.fill: parent
        radius: 8
        antialiasing: true
        color: Qt.rgba(0, 0, 0, 66 / 255)
        visible: !tile.showsPicture
        Text {
            anchors.centerIn: parent
            text: tile.icon
            color: Theme.textQuiet
            font.family: "DejaVu Sans"
            font.pixelSize: 30
        }
    }

    Item {
        id: framed
        anchors.fill: parent
        visible: false
        Image {
            id: picture
            objectName: "coverPicture"
            anchors.fill: parent
            source: tile.source === "" ? ""
                  : tile.remote ? "image://plakat/" + encodeURIComponent(tile.source)
                  : "file:" + tile.source
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            horizontalAlignment: Image.AlignHCenter
            verticalAlignment: Image.AlignVCenter
            smooth: true
            sourceSize.width: 120
        }
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: 8
        antialiasing: true
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        visible: tile.showsPicture && picture.status === Image.Ready
        source: framed
        maskSource: corners
    }
}
