import QtQuick
import Telvar.Shell

// A lazily built list of 500 rows in a highlight scope.
Rectangle {
    width: 800; height: 600
    color: "#101820"
    property alias list: list
    property alias scope: scope
    property alias navigator: nav
    FocusHighlightScope {
        id: scope
        objectName: "scope"
        anchors.fill: parent
        controller: list
        ArrowNavigator {
            id: nav
            anchors.fill: parent
            controller: list
            ListView {
                id: list
                objectName: "list"
                anchors.fill: parent
                model: 500
                cacheBuffer: 120
                delegate: Tile {
                    name: "row" + index
                    tileWidth: 400
                    tileHeight: 52
                }
            }
        }
    }
}
