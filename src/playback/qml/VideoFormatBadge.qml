import QtQuick
import Telvar.Shell
import Telvar.Playback

// Announces an HDR picture: the badge fades in at the top-left corner of the player, inside
// the safe area the screen gives, stays 8 s and fades out. It never takes input.
Item {
    id: root

    property PlayerController controller
    // Distance from the player's top-left corner (the screen's safe area).
    property real marginLeft: 16
    property real marginTop: 16
    readonly property bool revealed: model.revealed

    enabled: false

    VideoFormatBadgeModel {
        id: model
        controller: root.controller
        active: root.visible
    }

    HdrBadge {
        objectName: "hdrBadge"
        x: root.marginLeft
        y: root.marginTop
        opacity: model.revealed ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 600 } }
    }
}
