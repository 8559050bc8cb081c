import QtQuick
import QtQuick.Controls
import Telvar.Shell

// A text of any length in a box at most `maxHeight` high with a scroll bar. Only when the
// text does not fit does the box take focus; Up and Down then scroll it by 80 % of its
// height and, at either end, pass the key on so the focus can leave.
Item {
    id: root

    property string text
    property real maxHeight: 260
    property bool scrollable: false
    readonly property alias flickable: view

    implicitWidth: parent ? parent.width : label.implicitWidth + 12
    implicitHeight: Math.min(maxHeight, label.implicitHeight)
    activeFocusOnTab: scrollable

    function recheck() {
        const over = view.contentHeight > view.height
        if (over !== scrollable)
            scrollable = over
    }
    Component.onCompleted: Qt.callLater(recheck)
    onTextChanged: Qt.callLater(recheck)
    onHeightChanged: Qt.callLater(recheck)

    Rectangle {
        objectName: "scrollShadowOutline"
        anchors.fill: parent
        anchors.margins: -2
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: root.scrollable && root.activeFocus ? Theme.primary : "transparent"
    }

    Flickable {
        id: view
        anchors.fill: parent
        anchors.rightMargin: 12
        clip: true
        contentWidth: width
        contentHeight: label.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; parent: root; anchors.right: root.right; height: root.height }

        Text {
            id: label
            width: view.width
            text: root.text
            wrapMode: Text.Wrap
            color: Theme.textColor
        }
    }

    NumberAnimation {
        id: scroller
        target: view
        property: "contentY"
        duration: 180
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }

    Keys.onPressed: (event) => {
        if (!root.scrollable || (event.key !== Qt.Key_Down && event.key !== Qt.Key_Up)) {
            event.accepted = false
            return
        }
        const max = Math.max(0, view.contentHeight - view.height)
        const offset = scroller.running ? scroller.to : view.contentY
        if (event.key === Qt.Key_Down && offset >= max - 1) { event.accepted = false; return }
        if (event.key === Qt.Key_Up && offset <= 0) { event.accepted = false; return }
        const step = 0.8 * root.maxHeight
        scroller.stop()
        scroller.from = view.contentY
        scroller.to = Math.max(0, Math.min(max, offset + (event.key === Qt.Key_Down ? step : -step)))
        scroller.start()
        event.accepted = true
    }
}
