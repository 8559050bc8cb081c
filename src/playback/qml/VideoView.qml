import QtQuick
import Telvar.Shell
import Telvar.Playback

// The picture of a player, letter-boxed on black, with the subtitle text that the
// controller reports drawn above it (the engine itself draws none). A view that draws its
// own subtitles also carries the desktop playback controls.
Rectangle {
    id: root

    property PlayerController controller
    // The local-video player draws its subtitles inside the view; every other surface
    // puts them on a layer that also keeps clear of the screen's picture margin.
    property bool subtitlesInView: true
    // The picture margin of the screen, applied to the subtitle layer when the view fills
    // the screen and the margin is not zero.
    property real marginLeft: 0
    property real marginTop: 0
    property real marginRight: 0
    property real marginBottom: 0

    color: Theme.black

    HoverHandler {
        id: hover
        enabled: root.subtitlesInView
        onPointChanged: { controls.pointerActive = true; idle.restart() }
    }
    // The controls fade out a while after the pointer last moved.
    Timer {
        id: idle
        interval: 3000
        onTriggered: controls.pointerActive = false
    }

    MpvVideoItem {
        anchors.fill: parent
        controller: root.controller
        smooth: false
    }

    Item {
        id: subtitleLayer
        objectName: "subtitleLayer"
        anchors.fill: parent
        anchors.leftMargin: 16 + (root.subtitlesInView ? 0 : root.marginLeft)
        anchors.topMargin: root.subtitlesInView ? 0 : root.marginTop
        anchors.rightMargin: 16 + (root.subtitlesInView ? 0 : root.marginRight)
        anchors.bottomMargin: 24 + (root.subtitlesInView ? 0 : root.marginBottom)
        clip: true
        enabled: false

        Rectangle {
            anchors.centerIn: subtitle
            width: subtitle.paintedWidth + 8
            height: subtitle.paintedHeight
            color: Theme.alpha(Theme.black, 2 / 3)
            visible: subtitle.text.length > 0
        }
        Text {
            id: subtitle
            objectName: "subtitleText"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.white
            font.pixelSize: 32
            font.weight: 400
            font.letterSpacing: 0
            font.wordSpacing: 0
            lineHeight: 1.4
            text: root.controller ? root.controller.subtitleText.trim() : ""
        }
    }

    VideoControls {
        id: controls
        objectName: "videoControls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        controller: root.controller
        visible: root.subtitlesInView && shown
    }
}
