import QtQuick
import Telvar.L10n
import Telvar.Shell

// The provider's messenger contacts (QR codes) that came with the key exchange: a caption
// and one centred row of white tiles, each labelled WhatsApp or Telegram. Without pictures
// it takes no room at all.
Column {
    id: strip
    objectName: "providerContactStrip"
    // The support chat's mediaImages: {art, source} per picture.
    property var images: []
    property real size: 110
    visible: images.length > 0
    height: visible ? implicitHeight : 0
    spacing: 8
    width: parent ? parent.width : row.width

    Text {
        width: strip.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L.chatContactsCaption
        color: Theme.textQuiet
        font.pixelSize: 13
    }
    Row {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16
        Repeater {
            model: strip.images
            delegate: Column {
                spacing: 4
                Rectangle {
                    width: strip.size; height: strip.size
                    color: Theme.white
                    Image {
                        objectName: "contactPicture-" + index
                        anchors.fill: parent
                        anchors.margins: 4
                        fillMode: Image.PreserveAspectFit
                        source: modelData.source
                    }
                }
                Text {
                    objectName: "contactLabel-" + index
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: modelData.art === "whatsapp" ? L.chatContactWhatsApp : L.chatContactTelegram
                    color: Theme.textColor
                    font.bold: true
                    font.pixelSize: 13
                }
            }
        }
    }
}
