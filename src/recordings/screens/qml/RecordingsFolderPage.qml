import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources
import Telvar.Recordings

// The files of one series folder, each playable and deletable.
Rectangle {
    id: page
    objectName: "recordingsFolderPage"
    color: Theme.background
    required property RecordingsFolderPageState page

    Component.onCompleted: page.page.load()
    Component.onDestruction: page.page.close()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            page.page.requestClose()
        }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: page.page.title
        onBack: page.page.requestClose()
    }

    BusyIndicator { anchors.centerIn: parent; visible: page.page.loading; running: visible }
    Text {
        objectName: "folderEmpty"
        anchors.centerIn: parent
        visible: !page.page.loading && page.page.files.length === 0
        text: L.noEpisodes
        color: Theme.textQuiet; font.pixelSize: 15
    }
    ArrowNavigator {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.margins: 8
        controller: list
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: column.height
            clip: true
            Column {
                id: column
                width: list.width
                spacing: 6
                Repeater {
                    model: page.page.loading ? [] : page.page.files
                    delegate: RecordingTile {
                        required property var modelData
                        required property int index
                        entry: modelData
                        width: column.width
                        baseName: "folderRecording-" + index
                        onActivated: page.page.openFile(entry.path)
                        onDeleteRequested: {
                            const path = entry.path
                            confirm.ask(L.deleteRecordingQuestion, entry.title, L.delete_, L.cancel, () => page.page.deleteFile(path))
                        }
                    }
                }
            }
        }
    }
    ConfirmDialog { id: confirm; objectName: "recordingDeleteDialog" }
}
