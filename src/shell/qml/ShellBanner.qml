import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// One status strip above the shell: a white icon, the white message and the banner's button.
// A hidden banner takes no space.
Rectangle {
    id: banner
    property bool shown: false
    property string icon
    property string message
    property int gap: 8
    property int padLeft: 12
    property int padTop: 6
    property int padRight: 4
    property int padBottom: 6
    property bool messageBold: false
    property bool underlined: false
    // "close": a cross with the tooltip "Hide"; "end": the text button that ends the session.
    property string button: "close"
    signal messageTapped()
    signal buttonPressed()

    visible: shown
    implicitHeight: shown ? Math.max(row.implicitHeight, 20) + padTop + padBottom : 0
    Behavior on color { ColorAnimation { duration: 200 } }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: banner.padLeft; anchors.rightMargin: banner.padRight
        anchors.topMargin: banner.padTop; anchors.bottomMargin: banner.padBottom
        spacing: banner.gap
        Text {
            text: banner.icon; color: Theme.white; font.pixelSize: 20; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 8
            Layout.preferredWidth: 20; horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "bannerMessage"
            Layout.fillWidth: true
            text: banner.message
            color: Theme.white; wrapMode: Text.Wrap; font.pixelSize: 14
            font.weight: banner.messageBold ? 600 : 400
            font.underline: banner.underlined
            TapHandler { enabled: banner.underlined; onTapped: banner.messageTapped() }
        }
        AbstractButton {
            id: closeButton
            visible: banner.button === "close"
            implicitWidth: 36; implicitHeight: 36
            ToolTip.visible: hovered || activeFocus
            ToolTip.text: L.hide
            Accessible.name: L.hide
            contentItem: Text {
                text: "✕"; color: Theme.white; font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            }
            onClicked: banner.buttonPressed()
        }
        AbstractButton {
            id: endButton
            visible: banner.button === "end"
            implicitWidth: endLabel.implicitWidth + 24; implicitHeight: 32
            background: Rectangle { radius: 16; color: endButton.down ? Theme.alpha(Theme.white, 0.20) : Theme.white }
            contentItem: Text {
                id: endLabel
                text: L.end; color: Theme.bannerMaintenance; font.pixelSize: 14; font.weight: 700
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            }
            onClicked: banner.buttonPressed()
        }
    }
}
