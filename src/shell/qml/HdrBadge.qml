import QtQuick
import Telvar.Shell

// Marks a stream in HDR.
Rectangle {
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    color: Theme.alpha(Theme.black, 0.45)
    border.width: 2
    border.color: Theme.white
    radius: 6

    Text {
        id: label
        anchors.centerIn: parent
        text: "HDR"
        color: Theme.white
        font.pixelSize: 20
        font.weight: 800
        font.letterSpacing: 2
        lineHeight: 1.1
    }
}
