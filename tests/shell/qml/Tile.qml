import QtQuick
import Telvar.Shell

// A tile of the demo page: a TvFocusable around a focusable rectangle.
TvFocusable {
    id: wrapper
    property alias control: body
    property string name
    property real tileWidth: 200
    property real tileHeight: 100
    scrollIntoView: false
    padding: 0
    Rectangle {
        id: body
        objectName: wrapper.name
        width: wrapper.tileWidth
        height: wrapper.tileHeight
        color: "#203040"
        activeFocusOnTab: true
    }
}
