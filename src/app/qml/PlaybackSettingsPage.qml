import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Playback
import Telvar.Shell
import Telvar.Sources

// Every playback setting as one list of tiles: pages to open, switches to flip and the
// multiview choice. A tile whose page, or whose player, this build does not have stays
// hidden; the values follow the settings store, so a closed sub-page leaves its new value.
Rectangle {
    id: page
    objectName: "playbackSettingsPage"
    required property PlaybackSettingsPages settings
    color: Theme.background
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = true; page.back() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.back() }
    Component.onCompleted: Qt.callLater(page.refocus)

    // The tiles are made anew with every change: the focus goes back to the tile that acted.
    property int focusedIndex: -1
    Connections {
        target: page.settings
        function onChanged() {
            if (page.StackView.status === StackView.Active && !multiviewChoice.visible)
                Qt.callLater(page.refocus)
        }
    }
    StackView.onActivated: Qt.callLater(page.refocus)
    function refocus() {
        // Only when the focused tile went with the old list (the focus fell back to the page).
        const f = page.Window.activeFocusItem
        if (f && f !== page && f !== groupScope && page.StackView.status === StackView.Active && page.focusedIndex >= 0)
            return
        const item = tiles.itemAt(page.focusedIndex >= 0 ? page.focusedIndex : page.firstShown())
        if (item && item.visible)
            item.focusTarget().forceActiveFocus()
    }

    function back() {
        if (multiviewChoice.visible)
            multiviewChoice.visible = false
        else
            App.navigator.pop()
    }
    function firstShown() {
        for (let i = 0; i < tiles.count; ++i)
            if (tiles.itemAt(i).visible)
                return i
        return 0
    }

    // kind: "page" opens `page`, "switch" flips through `flip`, "choice" opens the dialog.
    readonly property var entries: [
        { key: "controls", icon: "⌨", kind: "page", page: "KeyBindingsPage", shown: true,
          title: L.controls, summary: page.settings.controlsSummary },
        { key: "videoscale", icon: "▣", kind: "page", page: "VideoScalePage", shown: true,
          title: L.pictureSizeTitle, summary: page.settings.videoScaleLabel },
        { key: "safefilm", icon: "🎬", kind: "switch", shown: true,
          title: L.safeFilmPathTitle, summary: page.settings.safeFilmSummary, on: page.settings.safeFilm,
          flip: (on) => page.settings.setSafeFilm(on) },
        { key: "safelive", icon: "📺", kind: "switch", shown: true,
          title: L.safeLivePathTitle, summary: page.settings.safeLiveSummary, on: page.settings.safeLive,
          flip: (on) => page.settings.setSafeLive(on) },
        { key: "multiview", icon: "⊞", kind: "choice", shown: App.navigator.hasPage("MultiviewPage"),
          title: L.multiviewPicturesTitle, summary: page.settings.multiviewSummary },
        { key: "nextepisode", icon: "⏭", kind: "switch", shown: App.navigator.hasPage("SeriesPage"),
          title: L.nextEpisodeTitle, summary: page.settings.nextEpisodeSummary, on: page.settings.nextEpisodeOn,
          flip: (on) => page.settings.setNextEpisodeOn(on) },
        { key: "buffer", icon: "⏳", kind: "page", page: "BufferSettingsPage", shown: true,
          title: L.bufferTitle, summary: page.settings.bufferSummary },
        { key: "intro", icon: "✦", kind: "switch", shown: true,
          title: L.introTitle, summary: page.settings.introSummary, on: page.settings.introOn,
          flip: (on) => page.settings.setIntroOn(on) },
        { key: "start", icon: "⌂", kind: "page", page: "AutostartPage", shown: true,
          title: L.appStart, summary: page.settings.startSummary }
    ]

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.playbackTitle
        onBack: page.back()
    }

    ContentFocusScope {
        id: groupScope
        key: "gruppe-wiedergabe"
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
                    Repeater {
                        id: tiles
                        // By count: the entries' texts change with every setting, the rows
                        // (and the focus on them) stay.
                        model: page.entries.length
                        delegate: Item {
                            id: entry
                            required property int index
                            readonly property var modelData: page.entries[index] || ({})
                            readonly property bool shown: modelData.shown && (modelData.kind !== "page" || App.navigator.hasPage(modelData.page))
                            visible: shown
                            width: column.width
                            height: shown ? (modelData.kind === "switch" ? switchTile.height : pageTile.height) : 0
                            function focusTarget() { return modelData.kind === "switch" ? switchTile.control : pageTile.control }
                            // The tiles are made anew when any setting changes: they come back
                            // with the focus where it was.
                            Connections {
                                target: entry.focusTarget()
                                function onActiveFocusChanged() { if (entry.focusTarget().activeFocus) page.focusedIndex = entry.index }
                            }
                            SettingsTile {
                                id: pageTile
                                objectName: "playback-" + entry.modelData.key
                                visible: entry.modelData.kind !== "switch"
                                width: parent.width
                                icon: entry.modelData.icon
                                title: entry.modelData.title
                                subtitle: entry.modelData.summary
                                onActivated: {
                                    page.focusedIndex = entry.index
                                    if (entry.modelData.kind === "choice")
                                        multiviewChoice.open()
                                    else
                                        App.navigator.push(entry.modelData.page)
                                }
                            }
                            SwitchTile {
                                id: switchTile
                                objectName: "playback-" + entry.modelData.key
                                visible: entry.modelData.kind === "switch"
                                width: parent.width
                                icon: entry.modelData.icon
                                title: entry.modelData.title
                                subtitle: entry.modelData.summary
                                checked: entry.modelData.on === true
                                onToggledTo: (on) => { page.focusedIndex = entry.index; entry.modelData.flip(on) }
                            }
                        }
                    }
                }
            }
        }
    }

    // The multiview choice: automatic or a fixed number of pictures.
    FocusScope {
        id: multiviewChoice
        objectName: "multiviewChoice"
        visible: false
        anchors.fill: parent
        z: 20
        function open() {
            visible = true
            forceActiveFocus()
            Qt.callLater(() => choices.itemAt(0).control.forceActiveFocus())
        }
        onVisibleChanged: if (!visible && tiles.count > 4) tiles.itemAt(4).focusTarget().forceActiveFocus()
        Rectangle { anchors.fill: parent; color: Theme.scrim }
        MouseArea { anchors.fill: parent; onClicked: multiviewChoice.visible = false }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(560, parent.width - 48)
            height: choiceColumn.implicitHeight + 40
            radius: 16
            color: Theme.cardBackground
            border.color: Theme.cardOutline
            ArrowNavigator {
                anchors.fill: parent
                anchors.margins: 20
                controller: choiceColumn
                Column {
                    id: choiceColumn
                    width: parent.width
                    spacing: 8
                    Text {
                        text: L.multiviewPicturesTitle
                        color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L.multiviewPicturesText
                        color: Theme.textQuiet; font.pixelSize: 14
                    }
                    Repeater {
                        id: choices
                        model: page.settings.multiviewChoices
                        delegate: SettingsTile {
                            required property var modelData
                            objectName: "multiview-choice-" + modelData.value
                            width: choiceColumn.width
                            icon: modelData.chosen ? "◉" : "○"
                            title: modelData.label
                            onActivated: {
                                page.settings.setMultiviewManual(modelData.value)
                                multiviewChoice.visible = false
                            }
                        }
                    }
                }
            }
        }
    }
}
