import QtQuick
import Telvar.Shell

// One sliding focus frame over a whole list or grid. The frame lies on a layer above the
// list that takes no pointer input: fill white at 61/255, a 4 px white line inside the
// item's edge and a 2 px black line outside it.
FocusHighlightScopeBase {
    id: scope

    Item {
        id: frameLayer
        objectName: "focusFrameLayer"
        anchors.fill: parent
        z: 1000000
        enabled: false
        visible: scope.frameVisible

        Rectangle {
            objectName: "focusFrameFill"
            x: scope.frameRect.x
            y: scope.frameRect.y
            width: scope.frameRect.width
            height: scope.frameRect.height
            radius: scope.frameRadius
            color: Theme.frameFill
            border.width: 4
            border.color: Theme.frameInner
            antialiasing: true
        }

        Rectangle {
            objectName: "focusFrameOuter"
            x: scope.frameRect.x - 2
            y: scope.frameRect.y - 2
            width: scope.frameRect.width + 4
            height: scope.frameRect.height + 4
            radius: scope.frameRadius + 2
            color: "transparent"
            border.width: 2
            border.color: Theme.frameOuter
            antialiasing: true
        }
    }
}
