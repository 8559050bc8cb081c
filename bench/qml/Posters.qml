import QtQuick
import Telvar.Shell

// 2,000 poster tiles in 6 columns, in a highlight scope with the arrow-key navigator.
Rectangle {
    width: 1280; height: 720
    color: "#101820"
    FocusHighlightScope {
        anchors.fill: parent
        controller: grid
        ArrowNavigator {
            anchors.fill: parent
            controller: grid
            GridView {
                id: grid
                objectName: "grid"
                anchors.fill: parent
                cellWidth: 210; cellHeight: 300
                model: 2000
                delegate: Item {
                    width: 210; height: 300
                    TvFocusable {
                        x: 8; y: 8
                        scrollIntoView: false
                        padding: 0
                        Rectangle {
                            objectName: "poster" + index
                            width: 186; height: 276
                            activeFocusOnTab: true
                            color: Qt.hsla((index % 37) / 37, 0.4, 0.3, 1)
                            Text { anchors.bottom: parent.bottom; text: "Film " + index; color: "white" }
                        }
                    }
                }
            }
        }
    }
}
