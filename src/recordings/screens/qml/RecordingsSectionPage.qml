import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources
import Telvar.Recordings

// The recordings section: the scheduled recordings, what is being recorded or downloaded
// now, and what lies in the recordings folder (files and one tile per series folder).
Rectangle {
    id: page
    objectName: "recordingsPage"
    color: Theme.background
    // Handed in by the shell when it builds the page.
    property RecordingsScreens services: null
    property RecordingsPageState state: null
    onServicesChanged: if (services && !state) state = services.makeRecordingsPage()

    // Chosen from a page that is now hidden (a card of More): the focus would stay behind on
    // the hidden card, so it comes to the page's first control. A visible focus stays.
    function takeLeftFocus() {
        const f = page.Window.activeFocusItem
        if (page.visible && (!f || !f.visible))
            refreshButton.control.forceActiveFocus()
    }
    onVisibleChanged: if (visible) Qt.callLater(takeLeftFocus)

    Component.onCompleted: {
        Qt.callLater(takeLeftFocus)
        FocusRegistry.registerToolbarNode("recordings", refreshButton)
        FocusRegistry.registerCategoryNode("recordings", refreshButton)
    }
    Component.onDestruction: {
        FocusRegistry.unregisterToolbarNode("recordings", refreshButton)
        FocusRegistry.unregisterCategoryNode("recordings", refreshButton)
    }

    component Header: Text {
        width: parent ? parent.width : 0
        topPadding: 12; bottomPadding: 4
        color: Theme.textQuiet; font.pixelSize: 14; font.weight: 700
    }
    component Divider: Rectangle { width: parent ? parent.width : 0; height: 1; color: Theme.divider }

    // Down from the bar goes to the list's first control, Up from the list's top back here.
    function focusList() {
        const rows = [timerRows, taskRows, savedRows]
        for (const r of rows)
            for (let i = 0; i < r.count; ++i) {
                const it = r.itemAt(i)
                if (it && it.visible) {
                    it.control.forceActiveFocus()
                    return true
                }
            }
        return false
    }

    Row {
        id: bar
        Keys.onDownPressed: (event) => { event.accepted = page.focusList() }
        x: 16; y: 12
        width: parent.width - 32
        height: 40
        Text {
            objectName: "recordingsTitle"
            width: bar.width - refreshButton.width
            anchors.verticalCenter: parent.verticalCenter
            text: L.sectionRecordings
            color: Theme.textColor; font.pixelSize: 22; font.weight: 700
        }
        LineButton {
            id: refreshButton
            objectName: "recordingsRefresh"
            focus: true
            text: "⟳"
            Accessible.name: L.refresh
            ToolTip.visible: control.hovered || control.activeFocus
            ToolTip.text: L.refresh
            onActivated: if (page.state) page.state.reload()
        }
    }

    ArrowNavigator {
        escapeUp: true
        Keys.onUpPressed: refreshButton.control.forceActiveFocus()
        anchors.fill: parent
        anchors.topMargin: bar.y + bar.height + 8
        anchors.leftMargin: 8; anchors.rightMargin: 8
        controller: list
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: column.height + 24
            clip: true
            Column {
                id: column
                width: list.width
                spacing: 6

                // The timers: every plan, without a tap action; delete goes at once.
                Header { visible: timerRows.count > 0; text: L.scheduledAppMustStayOpen }
                Repeater {
                    id: timerRows
                    model: page.state ? page.state.timers : []
                    delegate: Item {
                        required property var modelData
                        required property int index
                        readonly property Item control: timerDelete.control
                        width: column.width; height: 56
                        Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: "⏰"; color: Theme.caution; font.pixelSize: 22 }
                        Column {
                            x: 44; width: parent.width - 44 - timerDelete.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text { objectName: "timerTitle-" + index; width: parent.width; text: modelData.title; color: Theme.textColor; font.pixelSize: 15; elide: Text.ElideRight }
                            Text { width: parent.width; text: modelData.subtitle; color: Theme.textQuiet; font.pixelSize: 13 }
                        }
                        LineButton {
                            id: timerDelete
                            objectName: "timerDelete-" + index
                            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                            text: "🗑"
                            Accessible.name: L.deleteSchedule
                            ToolTip.visible: control.hovered || control.activeFocus
                            ToolTip.text: L.deleteSchedule
                            onActivated: page.state.removeTimer(modelData.id)
                        }
                    }
                }
                Divider { visible: timerRows.count > 0 }

                // What runs now; each row follows its task.
                Header { visible: taskRows.count > 0; text: L.running }
                Repeater {
                    id: taskRows
                    model: page.state ? page.state.running : []
                    delegate: Item {
                        id: taskRow
                        required property var modelData
                        required property int index
                        readonly property Item control: stopButton.control
                        readonly property real fraction: { modelData.bytes; return page.state.taskFraction(modelData) }
                        width: column.width; height: 60
                        Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: taskRow.modelData.live ? "●" : "⬇"; color: Theme.error; font.pixelSize: 20 }
                        Column {
                            x: 44; width: parent.width - 44 - stopButton.width - 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text { objectName: "taskTitle-" + taskRow.index; width: parent.width; text: taskRow.modelData.title; color: Theme.textColor; font.pixelSize: 15; elide: Text.ElideRight; maximumLineCount: 1 }
                            Text {
                                objectName: "taskDetail-" + taskRow.index
                                width: parent.width
                                text: { taskRow.modelData.bytes; return page.state.taskDetail(taskRow.modelData) }
                                color: Theme.textQuiet; font.pixelSize: 13
                            }
                            ProgressBar { visible: taskRow.fraction >= 0; width: parent.width; value: Math.max(0, taskRow.fraction) }
                        }
                        LineButton {
                            id: stopButton
                            objectName: "taskStop-" + taskRow.index
                            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                            text: "⏹"
                            Accessible.name: L.stop
                            ToolTip.visible: control.hovered || control.activeFocus
                            ToolTip.text: L.stop
                            onActivated: page.state.stopTask(taskRow.modelData)
                        }
                    }
                }
                Divider { visible: taskRows.count > 0 }

                Header { text: L.saved }
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: page.state !== null && page.state.loading
                    running: visible
                    topPadding: 24; bottomPadding: 24
                }
                Text {
                    objectName: "recordingsEmpty"
                    visible: page.state !== null && !page.state.loading && page.state.entries.length === 0
                    width: parent.width
                    padding: 16
                    text: L.noRecordingsYet
                    color: Theme.textQuiet; font.pixelSize: 15
                }
                Repeater {
                    id: savedRows
                    model: page.state && !page.state.loading ? page.state.entries : []
                    delegate: RecordingTile {
                        required property var modelData
                        required property int index
                        entry: modelData
                        x: 8
                        width: column.width - 16
                        baseName: (entry.kind === "folder" ? "recordingFolder-" : "recording-") + index
                        onActivated: entry.kind === "folder" ? page.state.openFolder(entry.path) : page.state.openFile(entry.path)
                        onDeleteRequested: {
                            const path = entry.path
                            if (entry.kind === "folder")
                                confirm.ask(L.deleteSeriesQuestion, entry.question, L.delete_, L.cancel, () => page.state.deleteFolder(path))
                            else
                                confirm.ask(L.deleteRecordingQuestion, entry.title, L.delete_, L.cancel, () => page.state.deleteFile(path))
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "recordingDeleteDialog"
    }
}
