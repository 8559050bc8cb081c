import QtQuick
import Telvar.Shell

// The heading of one search area: its icon in the accent colour and its label in bold.
Row {
    id: header
    property string icon: ""
    property string text: ""
    spacing: 8
    height: 36
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: ({movie: "🎬", series: "❐", live: "▶", mediathek: "◍", "private": "☆", recordings: "●"})[header.icon] || ""
        color: Theme.primary
        font.family: "DejaVu Sans"; font.pixelSize: 20
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: header.text
        color: Theme.textColor
        font.pixelSize: 16; font.weight: 700
    }
}
