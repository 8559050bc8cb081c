import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell

// The licence page: every component this build uses with its licence text, under the
// product's title and version. Up and Down (and Page Up/Down) scroll it, Back closes it.
Rectangle {
    id: page
    objectName: "licencePage"
    color: Theme.canvas
    focus: true
    property var model: []
    Component.onCompleted: {
        model = attributionModel.entries()
        list.forceActiveFocus()
    }
    AttributionModel { id: attributionModel }
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }

    Column {
        id: header
        anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 28
        y: 20
        spacing: 4
        Text {
            objectName: "licenceTitle"
            text: L.openSourceLicences
            color: Theme.textColor
            font.pixelSize: 24; font.weight: Font.DemiBold
        }
        Text {
            objectName: "licenceProduct"
            text: L.aboutLine(App.versionText)
            color: Theme.textQuiet
            font.pixelSize: 14
        }
    }

    ListView {
        id: list
        objectName: "licenceList"
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 16
        anchors.leftMargin: 28; anchors.rightMargin: 28; anchors.bottomMargin: 28
        clip: true
        model: page.model
        spacing: 18
        boundsBehavior: Flickable.StopAtBounds
        function scrollBy(dy) {
            contentY = Math.max(originY, Math.min(contentY + dy, originY + contentHeight - height))
        }
        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Down: list.scrollBy(80); break
            case Qt.Key_Up: list.scrollBy(-80); break
            case Qt.Key_PageDown: list.scrollBy(list.height * 0.9); break
            case Qt.Key_PageUp: list.scrollBy(-list.height * 0.9); break
            case Qt.Key_Home: list.positionViewAtBeginning(); break
            case Qt.Key_End: list.positionViewAtEnd(); break
            default: return
            }
            event.accepted = true
        }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Column {
            width: ListView.view.width - 12
            spacing: 6
            Text {
                text: modelData.names.join(", ")
                color: Theme.highlight
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: modelData.text
                color: Theme.textColor
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }
}
