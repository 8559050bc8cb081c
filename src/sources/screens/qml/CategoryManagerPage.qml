import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// One entry per catalogue section; each opens the order and visibility of its categories.
Rectangle {
    id: page
    objectName: "categoryManagerPage"
    color: Theme.background
    required property SourceScreenPorts ports
    // The profile whose order is edited; empty: the active one.
    property string profileId: ""
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; page.ports.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.ports.closePage() }
    Component.onCompleted: Qt.callLater(function () { sections.itemAt(0).control.forceActiveFocus() })

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.manageSubcategories
        onBack: page.ports.closePage()
    }
    ArrowNavigator {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16
        controller: list
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: column.height
            clip: true
            Column {
                id: column
                width: list.width
                spacing: 8
                Text {
                    width: parent.width
                    text: L.manageSubcategoriesHint
                    color: Theme.textQuiet; font.pixelSize: 14
                    wrapMode: Text.Wrap
                    bottomPadding: 6
                }
                Repeater {
                    id: sections
                    model: [["live", "📺", L.sectionLive], ["vod", "🎬", L.sectionVod], ["series", "🖥", L.sectionSeries]]
                    SettingsTile {
                        required property var modelData
                        objectName: "categorySection-" + modelData[0]
                        icon: modelData[1]
                        title: modelData[2]
                        onActivated: page.ports.openPageWith("CategoryOrderEditor-" + modelData[0], { profileId: page.profileId })
                    }
                }
            }
        }
    }
}
