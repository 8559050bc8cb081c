import QtQuick

// Marks a stream in HDR.
Rectangle {
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    color: "#73000000"
    border.width: 2
    border.color: "#FFFFFFFF"
    radius: 6

    Text {
        id: label
        anchors.centerIn: parent
        text: "HDR"
        color: "#FFFFFFFF"
        font.pixelSize: 20
        font.weight: 800
        font.letterSpacing: 2
        lineHeight: 1.1
    }
}
