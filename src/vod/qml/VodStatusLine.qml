import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell

// The line under an on-demand picture: while the picture keeps stalling it offers to keep
// the stream as it is ("ruckel-lassen"). It takes no space otherwise.
Row {
    id: root
    property bool offered: false
    signal keep()
    visible: offered
    spacing: 8
    Text { anchors.verticalCenter: parent.verticalCenter; text: L.pictureStutters; color: Theme.white; font.pixelSize: 13 }
    Button {
        objectName: "ruckel-lassen"
        text: L.keepStream
        onClicked: root.keep()
        Keys.onReturnPressed: root.keep()
    }
}
