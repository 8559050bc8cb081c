import QtQuick
import Telvar.Shell

// Makes its child usable with the remote control. The frame is a translucent white fill, a
// 4 px white line just inside the edge and a 2 px black line just outside it. Both lines
// always exist and only show while this wrapper draws its own frame, so focus never changes
// the layout. Inside a FocusHighlightScope the scope draws the frame instead.
TvFocusableBase {
    id: root

    default property alias content: box.data
    readonly property real inset: 4 + padding

    implicitWidth: box.childrenRect.width + 2 * inset
    implicitHeight: box.childrenRect.height + 2 * inset

    Rectangle {
        id: outerLine
        objectName: "tvFocusableOuter"
        anchors.fill: parent
        anchors.margins: -2
        radius: root.borderRadius + 2
        color: "transparent"
        border.width: 2
        border.color: Theme.frameOuter
        antialiasing: true
        visible: root.showOwnFrame
    }

    Rectangle {
        id: innerLine
        objectName: "tvFocusableInner"
        anchors.fill: parent
        radius: root.borderRadius
        color: Theme.frameFill
        border.width: 4
        border.color: Theme.frameInner
        antialiasing: true
        visible: root.showOwnFrame
    }

    Item {
        id: box
        anchors.fill: parent
        anchors.margins: root.inset
    }
}
