import QtQuick
import Telvar.Shell

// An icon with the number of unread support messages on it; the badge shows only while the
// count is above 0 and follows every report of the counter.
Item {
    id: badge
    // The support chat's unread counter.
    property QtObject counter: null
    readonly property int count: counter ? counter.value : 0
    default property alias icon: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }
    Rectangle {
        objectName: "unreadBadge"
        visible: badge.count > 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: -4
        anchors.rightMargin: -6
        height: 18
        width: Math.max(18, label.implicitWidth + 8)
        radius: 9
        color: Theme.error
        Text {
            id: label
            objectName: "unreadBadgeText"
            anchors.centerIn: parent
            text: String(badge.count)
            color: Theme.white
            font.pixelSize: 11
            font.bold: true
        }
    }
}
