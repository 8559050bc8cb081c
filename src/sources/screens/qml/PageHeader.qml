import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The title bar of a line screen: the way back and the title.
Row {
    id: header
    property string title: ""
    signal back()
    spacing: 8
    TvFocusable {
        objectName: "pageBack"
        borderRadius: 20
        padding: 0
        AbstractButton {
            id: backButton
            width: 40; height: 40
            activeFocusOnTab: true
            focus: true
            ToolTip.visible: hovered || activeFocus
            ToolTip.text: L.back
            Accessible.name: L.back
            contentItem: Text {
                text: header.LayoutMirroring.enabled ? "→" : "←"
                color: Theme.textColor; font.pixelSize: 22
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
            onClicked: header.back()
            Keys.onPressed: (event) => {
                if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                    event.accepted = true
                    header.back()
                }
            }
        }
    }
    Text {
        objectName: "pageTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        color: Theme.textColor; font.pixelSize: 22; font.weight: 700
    }
}
