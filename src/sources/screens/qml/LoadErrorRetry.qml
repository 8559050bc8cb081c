import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The panel of a failed catalogue load: what went wrong, which server, what to do, the
// masked technical details, and "Try again", which holds the focus so OK retries at once.
Flickable {
    id: panel
    objectName: "loadErrorRetry"
    // The view of the error (connectionErrorPanel): case, title, server, explanation, centred, details.
    property var error: ({})
    signal retry()
    function takeFocus() { retryButton.control.forceActiveFocus() }
    contentHeight: Math.max(height, column.implicitHeight + 48)
    clip: true
    Component.onCompleted: { Qt.callLater(takeFocus); Qt.callLater(function () { Qt.callLater(panel.takeFocus) }) }
    Column {
        id: column
        width: Math.min(620, panel.width - 48)
        x: (panel.width - width) / 2
        y: Math.max(24, (panel.height - implicitHeight) / 2)
        spacing: 12
        Text {
            objectName: "errorPanelIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.error.case === "vpn" ? "🔒" : (panel.error.case === "dns" ? "📶" : "⚠")
            color: Theme.error; font.pixelSize: 48
        }
        Text {
            objectName: "errorPanelTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.error.title || ""
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "errorPanelServer"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.error.server || ""
            color: Theme.textQuiet; font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "errorPanelExplanation"
            width: parent.width
            horizontalAlignment: panel.error.centred ? Text.AlignHCenter : Text.AlignLeft
            text: panel.error.explanation || ""
            color: Theme.textColor; font.pixelSize: panel.error.centred ? 13 : 15
            wrapMode: Text.Wrap
        }
        Column {
            width: parent.width
            spacing: 6
            LineButton {
                id: detailsToggle
                objectName: "errorPanelDetailsToggle"
                property bool open: false
                text: (open ? "▾  " : "▸  ") + L.technicalDetails
                onActivated: open = !open
            }
            TextEdit {
                objectName: "errorPanelDetails"
                visible: detailsToggle.open
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: panel.error.details || ""
                color: Theme.textQuiet; font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        LineButton {
            id: retryButton
            objectName: "load-error-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.tryAgain
            icon: "⟳"
            filled: true
            onActivated: panel.retry()
        }
    }
}
