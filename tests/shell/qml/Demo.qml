import QtQuick
import Telvar.Shell

// The demo page: a rail, a toolbar, a grid of tiles in a highlight scope and a list.
Rectangle {
    id: page
    width: 1280; height: 720
    color: "#101820"
    property alias rail: rail
    property alias content: content
    property alias grid: grid
    property alias gridScope: gridScope
    property alias toolbarEscape: escapeRegion

    FocusRegion {
        id: rail
        objectName: "railRegion"
        x: 0; y: 60; width: 220; height: 660
        Column {
            spacing: 8
            Repeater {
                model: 4
                Tile { name: "rail" + index; tileWidth: 200; tileHeight: 50; borderRadius: 12 }
            }
        }
    }
    Tile { id: toolbar; name: "toolbar"; x: 240; y: 4; tileHeight: 44 }
    ToolbarEscape {
        id: escapeRegion
        sectionKey: "vod"
        x: 240; y: 60; width: 1040; height: 660
        ContentFocusScope {
            id: content
            key: "vod"
            anchors.fill: parent
            FocusHighlightScope {
                id: gridScope
                objectName: "gridScope"
                width: 900; height: 420
                controller: grid
                ArrowNavigator {
                    anchors.fill: parent
                    controller: grid
                    escapeUp: true
                    GridView {
                        id: grid
                        objectName: "grid"
                        anchors.fill: parent
                        cellWidth: 220; cellHeight: 130
                        model: 42
                        delegate: Item {
                            width: 220; height: 130
                            Tile { x: 10; y: 10; name: "tile" + index }
                        }
                    }
                }
            }
            ArrowNavigator {
                y: 440; width: 900; height: 200
                escapeUp: true
                Row {
                    spacing: 12
                    Repeater {
                        model: 3
                        Tile { name: "item" + index; tileWidth: 180; tileHeight: 60 }
                    }
                }
            }
        }
    }
}
