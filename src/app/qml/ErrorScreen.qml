import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.Shell

// Shown in place of a page that failed to build. Its texts come from the catalogue when one is
// in reach and fall back to fixed English texts when not, so it works even when the failure
// took the catalogue with it.
Rectangle {
    id: screen
    objectName: "errorScreen"
    property string errorText
    property var catalogue: null
    property var onOpenSettings: function () { App.openSettingsFromError() }

    function safeText(getter, fallback) {
        try {
            const t = getter()
            return (typeof t === "string" && t.length > 0) ? t : fallback
        } catch (e) {
            return fallback
        }
    }

    // The button leads to the settings, so it shows only while the build has them.
    readonly property bool settingsAvailable: App.navigator.hasPage("SettingsHubPage")

    color: Theme.canvas
    Behavior on color { ColorAnimation { duration: Theme.colourAnimationMs } }

    Flickable {
        anchors.fill: parent
        anchors.margins: 28
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 0
            Text {
                objectName: "errorIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u26A0"
                font.pixelSize: 52
                color: Theme.error
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "errorTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.safeText(() => screen.catalogue.screenCouldNotOpen, "This screen could not open")
                color: Theme.textColor
                font.pixelSize: 22
            }
            Item { width: 1; height: 10 }
            Text {
                objectName: "errorHint"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, column.width)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: screen.safeText(() => screen.catalogue.serverAddressOftenCause,
                                      "Often the server address is the cause. You can check it in the settings.")
                color: Theme.textColor
                font.pixelSize: 16
            }
            Item { width: 1; height: 22; visible: settingsButton.visible }
            Button {
                id: settingsButton
                objectName: "errorSettingsButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.settingsAvailable
                focus: true
                text: "\u2699  " + screen.safeText(() => screen.catalogue.goToSettings, "Go to settings")
                onClicked: screen.onOpenSettings()
                Keys.onReturnPressed: screen.onOpenSettings()
                contentItem: Text {
                    text: settingsButton.text
                    color: Theme.onPrimary
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 200
                    implicitHeight: 44
                    radius: 22
                    color: Theme.primary
                    border.width: settingsButton.activeFocus ? 4 : 0
                    border.color: Theme.focusOutline
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: settingsButton.activeFocus ? Theme.focusOverlay : "transparent"
                    }
                }
            }
            Item { width: 1; height: 26 }
            Text {
                objectName: "errorText"
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.errorText
                color: Theme.onSurfaceVariant
                opacity: 0.5
                font.pixelSize: 12
                maximumLineCount: 8
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
        }
    }
    Component.onCompleted: if (settingsButton.visible) settingsButton.forceActiveFocus(); else screen.forceActiveFocus()
    // A screen pushed on the stack goes with Back.
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }
}
