import QtQuick
import QtQuick.Controls
import Telvar.Shell

// A button of the VPN page inside the focus frame; OK, Enter or a click activate it.
TvFocusable {
    id: wrapper
    property alias text: button.text
    property string icon: ""
    property bool filled: false
    property alias control: button
    signal activated()
    borderRadius: 8
    padding: 0
    scrollIntoView: true
    Button {
        id: button
        objectName: wrapper.objectName + "-button"
        flat: !wrapper.filled
        activeFocusOnTab: true
        focus: true
        leftPadding: 14; rightPadding: 14
        implicitHeight: 40
        Accessible.name: text !== "" ? text : wrapper.icon
        contentItem: Row {
            spacing: 8
            Text {
                visible: wrapper.icon !== ""
                text: wrapper.icon
                color: wrapper.filled ? Theme.onPrimary : Theme.textColor
                font.pixelSize: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: button.text !== ""
                text: button.text
                color: wrapper.filled ? Theme.onPrimary : Theme.textColor
                font.pixelSize: 15; font.weight: 600
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            radius: 8
            color: wrapper.filled ? Theme.primary : "transparent"
            border.color: wrapper.filled ? "transparent" : Theme.textLine
            border.width: 1
        }
        onClicked: wrapper.activated()
        Keys.onPressed: (event) => {
            if (TvInput.isSelectKey(event.key, event.modifiers)) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    wrapper.activated()
            }
        }
    }
}
