import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Playback
import Telvar.Shell
import Telvar.Sources

// The picture size during playback: what it changes, what this device has shown it
// manages, and the four sizes with a mark at the chosen one.
Rectangle {
    id: page
    objectName: "videoScalePage"
    required property PlaybackSettingsPages settings
    color: Theme.background
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }
    Component.onCompleted: Qt.callLater(() => sizes.itemAt(0).control.forceActiveFocus())
    // The list is made anew with every change: the focus goes back to the chosen size.
    property int focusedIndex: 0
    Connections {
        target: page.settings
        function onChanged() {
            // Only when the focused row went with the old list (the focus fell back to the page).
            Qt.callLater(() => {
                const f = page.Window.activeFocusItem
                if (f && f !== page && f !== sizeScope)
                    return
                const item = sizes.itemAt(page.focusedIndex)
                if (item)
                    item.control.forceActiveFocus()
            })
        }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.pictureSizeTitle
        onBack: App.navigator.pop()
    }

    ContentFocusScope {
        id: sizeScope
        key: "videoscale"
        focus: true
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
        ArrowNavigator {
            anchors.fill: parent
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
                        wrapMode: Text.Wrap
                        text: L.pictureSizeExplanation
                        color: Theme.textQuiet; font.pixelSize: 14
                    }
                    Text {
                        objectName: "videoScaleMeasured"
                        width: parent.width
                        visible: text !== ""
                        wrapMode: Text.Wrap
                        text: page.settings.measuredText
                        color: Theme.textFaint; font.pixelSize: 12
                    }
                    Repeater {
                        id: sizes
                        // By count: the sizes' texts change with every setting, the rows
                        // (and the focus on them) stay.
                        model: page.settings.pictureSizes.length
                        delegate: SettingsTile {
                            required property int index
                            readonly property var modelData: page.settings.pictureSizes[index] || ({})
                            objectName: "videoScale-" + index
                            width: column.width
                            icon: modelData.chosen ? "◉" : "○"
                            title: modelData.label
                            subtitle: modelData.description
                            // The list is made anew when any setting changes: it comes
                            // back with the focus where it was.
                            Connections {
                                target: control
                                function onActiveFocusChanged() { if (control.activeFocus) page.focusedIndex = index }
                            }
                            onActivated: {
                                page.focusedIndex = index
                                page.settings.chooseVideoScale(modelData.value)
                            }
                        }
                    }
                }
            }
        }
    }
}
