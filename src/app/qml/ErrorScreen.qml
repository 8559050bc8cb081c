import QtQuick
import QtQuick.Controls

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

    color: App.theme.canvas
    Behavior on color { ColorAnimation { duration: 200 } }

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
                color: App.theme.error
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "errorTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.safeText(() => screen.catalogue.screenCouldNotOpen, "This screen could not open")
                color: App.theme.textColor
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
                color: App.theme.textColor
                font.pixelSize: 16
            }
            Item { width: 1; height: 22 }
            Button {
                id: settingsButton
                objectName: "errorSettingsButton"
                anchors.horizontalCenter: parent.horizontalCenter
                focus: true
                text: "\u2699  " + screen.safeText(() => screen.catalogue.goToSettings, "Go to settings")
                onClicked: screen.onOpenSettings()
                Keys.onReturnPressed: screen.onOpenSettings()
                contentItem: Text {
                    text: settingsButton.text
                    color: App.theme.onPrimary
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 200
                    implicitHeight: 44
                    radius: 22
                    color: App.theme.primary
                    border.width: settingsButton.activeFocus ? 4 : 0
                    border.color: App.theme.focusOutline
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: settingsButton.activeFocus ? App.theme.focusOverlay : "transparent"
                    }
                }
            }
            Item { width: 1; height: 26 }
            Text {
                objectName: "errorText"
                width: column.width
                horizontalAlignment: Text.AlignHCenter
                text: screen.errorText
                color: App.theme.onSurfaceVariant
                opacity: 0.5
                font.pixelSize: 12
                maximumLineCount: 8
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
        }
    }
    Component.onCompleted: settingsButton.forceActiveFocus()
}
