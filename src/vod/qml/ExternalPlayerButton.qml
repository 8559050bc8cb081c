import QtQuick

// Hands the stream to another player where the platform has one; this platform has none,
// so the button is an empty box.
Item {
    property bool compact: false
    property string url: ""
    property string title: ""
    property real position: 0
    width: 0; height: 0
    visible: false
}
