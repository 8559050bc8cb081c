import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Playback
import Telvar.Live

// The area beside the channel list: the selected channel's picture (in preview mode) above
// what runs now and next. Left goes back to the list; OK opens full screen.
FocusScope {
    id: panel
    objectName: "previewPanel"
    required property LiveTvScreen screen
    property real videoShare: 0.5
    readonly property PreviewController preview: screen.preview
    readonly property bool hasChannel: screen.selectedId > 0
    readonly property alias focusNode: node
    // The picture box in window coordinates, for the picture that may fill the window.
    readonly property alias pictureBox: box

    Component.onCompleted: preview.setMounted(true)
    Component.onDestruction: preview.setMounted(false)

    Rectangle { anchors.fill: parent; color: Theme.surface }

    Text {
        objectName: "previewChooseHint"
        visible: !panel.hasChannel
        anchors.centerIn: parent
        width: parent.width - 48
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        text: L.chooseChannelHint
        color: Theme.textQuiet
        font.pixelSize: 15
    }

    KeepAwakeMarker { active: panel.screen.previewSwitch && panel.preview.showingPicture }

    Rectangle {
        id: node
        objectName: "live-vorschau"
        anchors.fill: parent
        visible: panel.hasChannel
        color: "transparent"
        activeFocusOnTab: true
        focus: true
        border.width: activeFocus ? 3 : 0
        border.color: Theme.frameInner
        Keys.onPressed: (event) => {
            if (!node.activeFocus)
                return
            if (ActivateKeys.isActivate(event.key)) {
                panel.screen.openSelectedFullScreen(); event.accepted = true
            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                const down = event.key === Qt.Key_Down
                const max = Math.max(0, guide.contentHeight - guide.height)
                if (down && guide.contentY >= max - 1 && stop.visible) {
                    stop.forceActiveFocus(); event.accepted = true
                } else if (max > 0) {
                    scroll.to = Math.max(0, Math.min(max, guide.contentY + (down ? 220 : -220)))
                    scroll.restart(); event.accepted = true
                }
            }
        }
        NumberAnimation { id: scroll; target: guide; property: "contentY"; duration: 200; easing.type: Easing.OutCubic }

        // The 16:9 picture box at the top, in preview mode.
        Rectangle {
            id: box
            objectName: "previewBox"
            visible: panel.screen.previewSwitch
            width: Math.min(parent.width, parent.height * panel.videoShare * 16 / 9)
            height: visible ? width * 9 / 16 : 0
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.black
            clip: true
            MpvVideoItem {
                objectName: "previewPicture"
                anchors.fill: parent
                // While the full-screen page holds the player it draws the picture itself.
                visible: panel.preview.showingPicture && !panel.preview.expanded
                controller: visible ? panel.preview.player : null
            }
            Item {
                anchors.fill: parent
                visible: !panel.preview.showingPicture
                // The channel's logo while no preview is wanted or this one is kept off.
                readonly property bool logoShown: !panel.screen.previewArmed || panel.preview.refused
                Text {
                    objectName: "previewNotPossible"
                    anchors.centerIn: parent
                    visible: panel.preview.failed
                    text: L.previewNotPossible
                    color: Theme.white
                    font.pixelSize: 15
                }
                SizedImage {
                    id: boxLogo
                    anchors.centerIn: parent
                    width: parent.width * 0.4; height: parent.height * 0.4
                    objectName: "previewLogo"
                    visible: !panel.preview.failed && parent.logoShown && status === Image.Ready
                    url: panel.screen.selectedLogo
                    cacheWidth: 256
                }
                Text {
                    anchors.centerIn: parent
                    objectName: "previewLogoMark"
                    visible: !panel.preview.failed && parent.logoShown && boxLogo.status !== Image.Ready
                    text: "▣"
                    color: Theme.white
                    font.family: "DejaVu Sans"; font.pixelSize: 40
                }
                BusyIndicator {
                    objectName: "previewLoading"
                    anchors.centerIn: parent
                    width: 36; height: 36
                    visible: !panel.preview.failed && !parent.logoShown
                    running: visible
                }
            }
            Rectangle {
                x: 8; y: 8
                radius: 4
                color: Theme.primary
                width: liveText.implicitWidth + 12; height: liveText.implicitHeight + 4
                Text { id: liveText; anchors.centerIn: parent; text: "Live"; color: Theme.white; font.pixelSize: 11; font.weight: 700 }
            }
            Rectangle {
                objectName: "previewOkHint"
                visible: panel.preview.shown
                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 8
                radius: 4
                color: Theme.scrim
                width: okText.implicitWidth + 12; height: okText.implicitHeight + 4
                Text { id: okText; anchors.centerIn: parent; text: "OK = " + L.fullScreenLabel; color: Theme.white; font.pixelSize: 11 }
            }
            Rectangle {
                id: stop
                objectName: "live-vorschau-stop"
                visible: panel.preview.shown
                anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 8
                width: 36; height: 36; radius: 18
                activeFocusOnTab: true
                color: activeFocus ? Theme.primary : Theme.scrim
                border.width: activeFocus ? 2 : 0
                border.color: Theme.white
                ToolTip.visible: stopMouse.containsMouse || activeFocus
                ToolTip.text: L.stop
                Text { anchors.centerIn: parent; text: "■"; color: Theme.white; font.family: "DejaVu Sans"; font.pixelSize: 18 }
                function press() { node.forceActiveFocus(); panel.screen.stopPreview() }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up) { node.forceActiveFocus(); event.accepted = true }
                    else if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                        stop.press(); event.accepted = true
                    }
                }
                MouseArea { id: stopMouse; anchors.fill: parent; hoverEnabled: true; onClicked: stop.press() }
            }
            MouseArea {
                anchors.fill: parent
                z: -1
                onClicked: panel.screen.openSelectedFullScreen()
            }
        }

        ProgrammeGuide {
            id: programme
            source: panel.screen.programmes
            channelId: panel.screen.selectedId
        }

        Flickable {
            id: guide
            objectName: "previewGuide"
            anchors.top: box.bottom; anchors.topMargin: 12
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            anchors.leftMargin: 16; anchors.rightMargin: 16
            clip: true
            contentHeight: guideColumn.height
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: guideColumn
                width: guide.width
                spacing: 6
                Text {
                    width: parent.width
                    text: panel.screen.selectedName
                    color: Theme.textColor
                    font.pixelSize: 18; font.weight: 700
                    elide: Text.ElideRight
                }
                Text {
                    visible: programme.hasNow
                    width: parent.width
                    text: programme.nowTitle
                    color: Theme.textColor
                    font.pixelSize: 16
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    visible: programme.hasNow
                    width: parent.width; height: 4; radius: 2
                    color: Theme.textHairline
                    Rectangle { width: parent.width * programme.progress; height: parent.height; radius: 2; color: Theme.progress }
                }
                Text {
                    objectName: "previewNowTile"
                    visible: programme.hasNow
                    text: programme.nowTile
                    color: Theme.textQuiet
                    font.pixelSize: 13
                }
                Text {
                    visible: programme.hasNow && programme.nowDescription !== ""
                    width: parent.width
                    text: programme.nowDescription
                    wrapMode: Text.WordWrap
                    maximumLineCount: 14
                    elide: Text.ElideRight
                    color: Theme.textColor
                    font.pixelSize: 13
                }
                Text {
                    objectName: "previewGuideEmpty"
                    visible: !programme.hasNow
                    text: programme.emptyText
                    color: Theme.textQuiet
                    font.pixelSize: 13
                }
                Text {
                    visible: programme.next.length > 0
                    topPadding: 8
                    text: L.next
                    color: Theme.textColor
                    font.pixelSize: 14; font.weight: 700
                }
                Repeater {
                    model: programme.next
                    delegate: Row {
                        required property var modelData
                        spacing: 10
                        Text { width: 48; text: modelData.time; color: Theme.textQuiet; font.pixelSize: 13 }
                        Text { width: guideColumn.width - 58; text: modelData.title; elide: Text.ElideRight; color: Theme.textColor; font.pixelSize: 13 }
                    }
                }
            }
        }
    }
}
