import QtQuick
import Telvar.Shell

// Blurs what `backdrop` paints behind this item (sigma 30) and lays the children on top. In
// TV mode or at performance level 1 or more only the children show.
Item {
    id: root

    default property alias content: holder.data
    property Item backdrop: null
    property bool tvMode: false
    property int performanceLevel: 0
    readonly property bool blurring: !tvMode && performanceLevel < 1 && backdrop !== null

    BackdropCapture {
        objectName: "backdropBlurLayer"
        anchors.fill: parent
        visible: root.blurring
        active: root.blurring
        source: root.backdrop
        deviation: 30
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
