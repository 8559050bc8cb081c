import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Radio

// The radio player: the station's logo, name and details, what it sends now, and the steps to
// the previous and next station of the list it was opened from. Audio only; leaving the page
// ends the radio.
FocusScope {
    id: page
    objectName: "radioPage"
    required property RadioPlayerPageState player

    Component.onCompleted: {
        player.start()
        Qt.callLater(() => centre.forceActiveFocus())
    }
    Component.onDestruction: player.dispose()

    Rectangle { anchors.fill: parent; color: Theme.background }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)
            event.accepted = page.player.leave()
    }

    component StepButton: Rectangle {
        id: button
        property string glyph
        property string tip
        property bool enabledStep: true
        signal activated()
        width: 72; height: 72; radius: 36
        activeFocusOnTab: true
        opacity: enabledStep ? 1 : 0.35
        color: activeFocus ? Theme.focusOverlay : Theme.cardBackground
        border.width: activeFocus ? 3 : 0
        border.color: Theme.focusOutline
        ToolTip.visible: mouse.containsMouse || activeFocus
        ToolTip.text: tip
        ToolTip.delay: 400
        Text { anchors.centerIn: parent; text: button.glyph; color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 32 }
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                if (button.enabledStep)
                    button.activated()
                event.accepted = true
            }
        }
        MouseArea { id: mouse; anchors.fill: parent; hoverEnabled: true; enabled: button.enabledStep; onClicked: button.activated() }
    }

    // Title bar: the station's name and the own-stations button.
    Item {
        id: appBar
        width: parent.width; height: 52
        Text {
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.right: ownButton.left; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: page.player.name
            elide: Text.ElideRight
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
        Rectangle {
            id: ownButton
            objectName: "radioOwnList"
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40; radius: 20
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusOverlay : "transparent"
            border.width: activeFocus ? 2 : 0
            border.color: Theme.focusOutline
            ToolTip.visible: ownMouse.containsMouse || activeFocus
            ToolTip.text: page.player.inOwnList ? L.removeFromList : L.toMyStations
            ToolTip.delay: 400
            // playlist_add_check / playlist_add
            Text {
                objectName: "radioOwnListGlyph"
                anchors.centerIn: parent
                text: page.player.inOwnList ? "≡✓" : "≡+"
                color: Theme.textColor; font.family: "DejaVu Sans"; font.pixelSize: 18
            }
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && ActivateKeys.isActivate(event.key)) {
                    page.player.toggleOwnList(); event.accepted = true
                } else if (event.key === Qt.Key_Down) {
                    centre.forceActiveFocus(); event.accepted = true
                }
            }
            MouseArea { id: ownMouse; anchors.fill: parent; hoverEnabled: true; onClicked: page.player.toggleOwnList() }
        }
    }

    // The central area: while it holds the focus, Left and Right switch stations.
    FocusScope {
        id: centre
        objectName: "radio-inhalt"
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            // Only the area itself listens; the step buttons inside it keep their own keys.
            if (event.isAutoRepeat || previousButton.activeFocus || nextButton.activeFocus)
                return
            const key = FocusEnvironment.mirrorArrowKey(event.key)
            if (key === Qt.Key_Left) {
                page.player.step(-1); event.accepted = true
            } else if (key === Qt.Key_Right) {
                page.player.step(1); event.accepted = true
            } else if (event.key === Qt.Key_Up) {
                ownButton.forceActiveFocus(); event.accepted = true
            } else if (event.key === Qt.Key_Down) {
                (page.player.canGoOn ? nextButton : previousButton).forceActiveFocus(); event.accepted = true
            }
        }

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 560)
            spacing: 14
            StationLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160; height: 160
                radius: 16
                cacheWidth: 320
                glyphSize: 72
                url: page.player.logo
            }
            Text {
                objectName: "radioStationName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: page.player.name
                color: Theme.textColor
                font.pixelSize: 24; font.weight: 700
            }
            Text {
                objectName: "radioStationDetails"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.player.details
                color: Theme.textQuiet
                font.pixelSize: 14
            }
            Item {
                width: parent.width; height: 56
                Text {
                    objectName: "radioStatus"
                    anchors.centerIn: parent
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    visible: page.player.status !== "buffering"
                    text: page.player.status === "error" ? L.stationUnreachable
                          : page.player.status === "title" ? page.player.streamTitle : L.noTrackInfo
                    color: page.player.status === "error" ? Theme.error
                           : page.player.status === "title" ? Theme.textColor : Theme.textQuiet
                    font.pixelSize: 17
                }
                BusyIndicator {
                    objectName: "radioBuffering"
                    anchors.centerIn: parent
                    width: 36; height: 36
                    visible: page.player.status === "buffering"
                    running: visible
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                layoutDirection: Qt.application.layoutDirection
                StepButton {
                    id: previousButton
                    objectName: "radioPrevious"
                    glyph: "⏮"
                    tip: L.previousStation
                    enabledStep: page.player.canGoBack
                    onActivated: page.player.step(-1)
                    KeyNavigation.right: nextButton
                    Keys.onUpPressed: (event) => { centre.forceActiveFocus(); event.accepted = true }
                }
                StepButton {
                    id: nextButton
                    objectName: "radioNext"
                    glyph: "⏭"
                    tip: L.nextStation
                    enabledStep: page.player.canGoOn
                    onActivated: page.player.step(1)
                    KeyNavigation.left: previousButton
                    Keys.onUpPressed: (event) => { centre.forceActiveFocus(); event.accepted = true }
                }
            }
        }
    }
}
