import QtQuick
import QtQuick.Controls
import Telvar.Shell

// A button of the line screens inside the focus frame; OK, Enter or a click activate it.
TvFocusable {
    id: wrapper
    property alias text: button.text
    property string icon: ""
    property bool filled: false
    property bool busy: false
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
        enabled: wrapper.enabled
        leftPadding: 16; rightPadding: 16
        implicitHeight: 42
        contentItem: Row {
            spacing: 8
            BusyIndicator {
                visible: wrapper.busy
                running: visible
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !wrapper.busy && wrapper.icon !== ""
                text: wrapper.icon
                color: wrapper.filled ? Theme.onPrimary : Theme.textColor
                font.pixelSize: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                color: wrapper.filled ? Theme.onPrimary : Theme.textColor
                opacity: wrapper.enabled ? 1 : 0.5
                font.pixelSize: 15
                font.weight: 600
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
            if (ActivateKeys.isActivate(event.key)) {
                event.accepted = true
                if (!event.isAutoRepeat && wrapper.enabled)
                    wrapper.activated()
            }
        }
    }
}
