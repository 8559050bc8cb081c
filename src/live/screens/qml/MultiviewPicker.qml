import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Live

// What a multiview tile shall show: the area's segments, the search field and the list of
// channels, movies or series; a series opens its episodes. Choosing closes the page with the
// source for the tile; Back leaves an episode list first, then the page without one.
FocusScope {
    id: page
    objectName: "multiviewPicker"
    required property MultiviewPicker picker

    Component.onCompleted: { picker.open(); Qt.callLater(page.focusStart) }
    StackView.onActivated: page.focusStart()
    // The first hit when there is a list, else the current area's segment.
    function focusStart() {
        if (!picker.seriesChosen && hits.count > 0)
            page.focusList()
        else
            page.focusArea()
    }
    function focusArea() {
        const s = segments.itemAt(picker.area)
        if (s) s.takeFocus()
    }
    Component.onDestruction: picker.close()

    function leave() {
        if (!picker.back())
            picker.finish(undefined)
    }
    function choose(source) {
        if (source !== undefined && source !== null)
            picker.finish(source)
    }
    function focusList() {
        if (picker.seriesChosen) {
            const e = episodes.itemAt(picker.focusEpisode)
            if (e) e.takeFocus()
        } else {
            const r = hits.itemAt(0)
            if (r) r.takeFocus()
        }
    }
    Keys.onEscapePressed: (event) => { page.leave(); event.accepted = true }
    Keys.onBackPressed: (event) => { page.leave(); event.accepted = true }

    property bool wasSeries: false
    property int lastRowCount: 0
    Connections {
        target: page.picker
        function onChanged() {
            // The first row (or the resume episode) takes the focus when a list appears.
            const rowCount = page.picker.seriesChosen ? 0 : page.picker.rows.length
            const listAppeared = rowCount > 0 && page.lastRowCount === 0
            page.lastRowCount = rowCount
            if (page.picker.seriesChosen !== page.wasSeries) {
                page.wasSeries = page.picker.seriesChosen
                if (!page.wasSeries && rowCount === 0) Qt.callLater(page.focusArea)
            }
            if (page.picker.seriesChosen && !page.picker.loading && page.picker.episodeRows.length > 0)
                Qt.callLater(page.focusList)
            // Not while the query is being typed: the hits of a search stay below the field.
            else if (listAppeared && !field.hasFocus)
                Qt.callLater(page.focusList)
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Column {
        id: head
        x: 24; y: 16
        width: parent.width - 48
        spacing: 10
        Text {
            objectName: "multiviewPicker-title"
            text: page.picker.title
            color: Theme.textColor
            font.pixelSize: 24; font.weight: 600
            elide: Text.ElideRight
            width: parent.width
        }
        Row {
            visible: !page.picker.seriesChosen
            spacing: 8
            Repeater {
                id: segments
                model: [L.sectionLive, L.moviesTitle, L.seriesTitle]
                delegate: TvFocusable {
                    id: segFrame
                    required property var modelData
                    required property int index
                    function takeFocus() { seg.forceActiveFocus() }
                    width: seg.implicitWidth + 2 * inset
                    height: seg.implicitHeight + 2 * inset
                    borderRadius: 18
                    padding: 0
                    Button {
                        id: seg
                        objectName: "multiviewPicker-area-" + segFrame.index
                        text: segFrame.modelData
                        highlighted: page.picker.area === segFrame.index
                        onClicked: page.picker.setArea(segFrame.index)
                        Keys.onReturnPressed: page.picker.setArea(segFrame.index)
                        Keys.onEnterPressed: page.picker.setArea(segFrame.index)
                        Keys.onRightPressed: { const n = segments.itemAt(segFrame.index + 1); if (n) n.takeFocus() }
                        Keys.onLeftPressed: { const p = segments.itemAt(segFrame.index - 1); if (p) p.takeFocus() }
                        Keys.onDownPressed: field.forceActiveFocus()
                    }
                }
            }
        }
        TvTextField {
            id: field
            objectName: "multiviewPicker-query"
            visible: !page.picker.seriesChosen
            width: Math.min(560, parent.width)
            placeholderText: L.searchTitles
            inputAction: "search"
            onEdited: (text) => page.picker.setText(text)
            onSubmitted: (text) => { page.picker.setText(text); page.picker.submit() }
            Keys.onUpPressed: { const s = segments.itemAt(page.picker.area); if (s) s.takeFocus() }
            Keys.onDownPressed: page.focusList()
        }
        ProgressBar {
            width: parent.width
            indeterminate: true
            visible: page.picker.loading
        }
    }

    Flickable {
        id: listArea
        anchors.top: head.bottom; anchors.topMargin: 8
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.leftMargin: 24; anchors.rightMargin: 24
        contentHeight: listColumn.height
        clip: true
        Column {
            id: listColumn
            width: listArea.width
            spacing: 2
            Text {
                visible: !page.picker.seriesChosen && page.picker.continueHeading && page.picker.rows.length > 0
                text: L.continueWatching
                color: Theme.textQuiet
                font.pixelSize: 13
            }
            Repeater {
                id: hits
                model: page.picker.seriesChosen ? [] : page.picker.rows
                delegate: TvFocusable {
                    id: row
                    required property var modelData
                    required property int index
                    function takeFocus() { node.forceActiveFocus() }
                    width: listColumn.width
                    height: node.implicitHeight + 2 * inset
                    borderRadius: 10
                    scrollIntoView: true
                    padding: 0
                    ItemDelegate {
                        id: node
                        objectName: "multiviewPicker-row-" + row.index
                        width: row.width - 2 * row.inset
                        focusPolicy: Qt.StrongFocus
                        contentItem: Row {
                            spacing: 12
                            Text {
                                text: row.modelData.area === 0 ? "\uD83D\uDCFA" : row.modelData.area === 1 ? "\uD83C\uDFAC" : "\uD83C\uDF9E"
                                font.pixelSize: 18; anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                Text { text: row.modelData.title; color: node.palette.text; font.pixelSize: 16; elide: Text.ElideRight; width: node.width - 60 }
                                Text {
                                    visible: row.modelData.subtitle.length > 0
                                    text: row.modelData.subtitle; color: Theme.textQuiet; font.pixelSize: 12
                                    elide: Text.ElideRight; width: node.width - 60
                                }
                            }
                        }
                        Keys.onDownPressed: { const n = hits.itemAt(row.index + 1); if (n) n.takeFocus() }
                        Keys.onUpPressed: { const p = hits.itemAt(row.index - 1); if (p) p.takeFocus(); else field.forceActiveFocus() }
                        Keys.onReturnPressed: page.choose(page.picker.pick(row.index))
                        Keys.onEnterPressed: page.choose(page.picker.pick(row.index))
                        onClicked: page.choose(page.picker.pick(row.index))
                    }
                }
            }
            Repeater {
                id: episodes
                model: page.picker.seriesChosen ? page.picker.episodeRows : []
                delegate: TvFocusable {
                    id: erow
                    required property var modelData
                    required property int index
                    function takeFocus() { enode.forceActiveFocus() }
                    width: listColumn.width
                    height: enode.implicitHeight + 2 * inset
                    borderRadius: 10
                    scrollIntoView: true
                    padding: 0
                    ItemDelegate {
                        id: enode
                        objectName: "multiviewPicker-episode-" + erow.index
                        width: erow.width - 2 * erow.inset
                        focusPolicy: Qt.StrongFocus
                        contentItem: Row {
                            spacing: 12
                            Text {
                                text: erow.modelData.resume ? "\u25B6" : "\uD83C\uDF9E"
                                font.pixelSize: 18; color: Theme.textColor
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                Text { text: erow.modelData.title; color: Theme.textColor; font.pixelSize: 16; elide: Text.ElideRight; width: enode.width - 60 }
                                Text { text: erow.modelData.line; color: Theme.textQuiet; font.pixelSize: 12 }
                            }
                        }
                        Keys.onDownPressed: { const n = episodes.itemAt(erow.index + 1); if (n) n.takeFocus() }
                        Keys.onUpPressed: { const p = episodes.itemAt(erow.index - 1); if (p) p.takeFocus() }
                        Keys.onReturnPressed: page.choose(page.picker.pickEpisode(erow.index))
                        Keys.onEnterPressed: page.choose(page.picker.pickEpisode(erow.index))
                        onClicked: page.choose(page.picker.pickEpisode(erow.index))
                    }
                }
            }
        }
    }

    Text {
        objectName: "multiviewPicker-empty"
        anchors.centerIn: listArea
        visible: text.length > 0 && (page.picker.seriesChosen ? page.picker.episodeRows.length === 0 : page.picker.rows.length === 0)
        text: page.picker.emptyText
        color: Theme.textQuiet
        font.pixelSize: 16
    }
}
