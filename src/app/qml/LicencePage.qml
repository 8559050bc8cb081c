import QtQuick
import QtQuick.Controls
import Telvar.App

// The licence page: every component this build uses with its licence text.
Rectangle {
    id: page
    objectName: "licencePage"
    color: App.theme.canvas
    property var model: []
    Component.onCompleted: model = attributionModel.entries()
    AttributionModel { id: attributionModel }

    ListView {
        anchors.fill: parent
        anchors.margins: 28
        clip: true
        model: page.model
        spacing: 18
        delegate: Column {
            width: ListView.view.width
            spacing: 6
            Text {
                text: modelData.names.join(", ")
                color: App.theme.highlight
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                text: modelData.text
                color: App.theme.textColor
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }
}
