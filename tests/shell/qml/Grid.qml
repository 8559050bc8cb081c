import QtQuick
import Telvar.Shell

// A plain (non-scrolling) grid of 4 columns whose last row holds one item, rows whose items
// differ in height by a pixel, and a toolbar above it.
Rectangle {
    width: 1000; height: 700
    color: "#101820"
    property alias navigator: nav
    property bool inScope: false
    signal pastEnd()
    Tile { id: toolbar; name: "toolbar"; x: 20; y: 10; tileHeight: 40 }
    ArrowNavigator {
        id: nav
        x: 20; y: 80; width: 960; height: 600
        onPastEnd: parent.pastEnd()
        Grid {
            columns: 4
            spacing: 20
            Repeater {
                model: 9
                Tile { name: "g" + index; tileHeight: 100 + (index % 2) }
            }
        }
    }
}
