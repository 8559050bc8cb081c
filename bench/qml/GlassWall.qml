import QtQuick
import Telvar.Shell

// Six animated glass panels over a busy background at 1920 x 1080.
Item {
    id: wall
    width: 1920; height: 1080
    property bool blur: true

    Item {
        id: scenery
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#402010" }
                GradientStop { position: 1; color: "#102040" }
            }
        }
        Repeater {
            model: 48
            Rectangle {
                x: (index % 8) * 240 + 20; y: Math.floor(index / 8) * 180 + 20
                width: 160; height: 120; radius: 12
                color: Qt.hsla(index / 48, 0.6, 0.5, 1)
            }
        }
    }

    Repeater {
        model: 6
        GlassPanel {
            x: (index % 3) * 620 + 30; y: Math.floor(index / 3) * 520 + 40
            width: 580; height: 460
            radius: 22
            animated: true
            backdrop: wall.blur ? scenery : null
        }
    }
}
