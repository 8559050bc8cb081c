import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1280
    height: 720
    visible: true
    title: "Telvar"
    color: "#FF1A1410"

    Text {
        anchors.centerIn: parent
        text: "Telvar"
        color: "#FFF5E9D7"
        font.pixelSize: 48
        font.weight: Font.DemiBold
    }
}
