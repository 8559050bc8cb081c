import QtQuick
import Telvar.L10n
import Telvar.Shell

// The vertical category list beside a section's content. Inline (a width given) it shrinks
// to a 44 px strip while the focus is elsewhere; in a drawer (no width) it never shrinks.
// The host listens to the signals of `logic` (select, guide, favourites, …).
FocusScope {
    id: bar
    objectName: "categoryBar-" + section

    required property string section
    required property var categories
    property var selectedId: undefined
    // Width of the inline form; 0 gives the drawer form, which fills its parent.
    property real barWidth: 0
    property int listedCount: 0
    property bool showGuide: false
    property bool showFavourites: false
    property bool showFavourites18: false
    property bool showResume: false
    property bool showWatchlist: false
    property bool showNew: false
    property bool showAll: true
    property var favouritesCount: undefined
    property var favourites18Count: undefined
    property var resumeCount: undefined
    property var watchlistCount: undefined
    property var newCount: undefined
    property bool favouritesActive: false
    property bool favourites18Active: false
    property bool resumeActive: false
    property bool watchlistActive: false
    property bool newActive: false

    readonly property alias logic: logic
    readonly property alias list: list

    implicitWidth: barWidth > 0 ? (logic.collapsed ? 44 : barWidth) : 230
    width: implicitWidth
    clip: true

    CategoryBarState {
        id: logic
        environment: FocusEnvironment
        registry: FocusRegistry
        section: bar.section
        categories: bar.categories
        selectedId: bar.selectedId
        inlineForm: bar.barWidth > 0
        listedCount: bar.listedCount
        showGuide: bar.showGuide
        showFavourites: bar.showFavourites
        showFavourites18: bar.showFavourites18
        showResume: bar.showResume
        showWatchlist: bar.showWatchlist
        showNew: bar.showNew
        showAll: bar.showAll
        favouritesCount: bar.favouritesCount
        favourites18Count: bar.favourites18Count
        resumeCount: bar.resumeCount
        watchlistCount: bar.watchlistCount
        newCount: bar.newCount
        favouritesActive: bar.favouritesActive
        favourites18Active: bar.favourites18Active
        resumeActive: bar.resumeActive
        watchlistActive: bar.watchlistActive
        newActive: bar.newActive
        list: list
        rootScope: bar
    }

    Keys.onPressed: (event) => { event.accepted = logic.handleKey(event.key, event.isAutoRepeat) }

    function glyph(name) {
        switch (name) {
        case "calendar_view_week": return "▦"
        case "star": return "★"
        case "no_adult_content": return "⊘"
        case "history": return "↺"
        case "bookmark_border": return "⚑"
        case "apps": return "▣"
        case "fiber_new": return "✦"
        default: return ""
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    // The collapsed strip: not focusable, a click enters the bar.
    Item {
        objectName: "categoryStrip"
        anchors.fill: parent
        visible: logic.collapsed
        Text {
            anchors.centerIn: parent
            text: "☰"
            color: Theme.textColor
            font.family: "DejaVu Sans"
            font.pixelSize: 22
        }
        MouseArea {
            anchors.fill: parent
            onClicked: logic.enterBar()
        }
    }

    Item {
        id: expanded
        anchors.fill: parent
        visible: !logic.collapsed

        Item {
            id: header
            width: parent.width
            height: 44
            Text {
                anchors.left: parent.left; anchors.leftMargin: 14
                anchors.right: total.left; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: L.categories
                elide: Text.ElideRight
                color: Theme.textColor
                font.pixelSize: 16; font.weight: 700
            }
            Text {
                id: total
                objectName: "categoryTotal"
                anchors.right: parent.right; anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                visible: logic.headerTotal !== ""
                text: logic.headerTotal
                color: Theme.textQuiet
                font.pixelSize: 13
            }
        }

        FocusHighlightScope {
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            controller: list
            ListView {
                id: list
                objectName: "categoryList"
                anchors.fill: parent
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: logic.rows
                cacheBuffer: 0
                delegate: TvFocusable {
                    id: row
                    required property int index
                    required property string rowKey
                    required property string rowText
                    required property string rowIcon
                    required property string rowCount
                    required property bool rowCountBold
                    required property bool rowSelected
                    required property bool rowIsCategory
                    width: ListView.view.width
                    height: 56
                    borderRadius: 0
                    padding: 0
                    scrollIntoView: true
                    Component.onCompleted: logic.rowBuilt(index, row)
                    Rectangle {
                        id: body
                        objectName: "cat-" + row.rowKey
                        width: row.width - 2 * row.inset
                        height: 56 - 2 * row.inset
                        focus: true
                        activeFocusOnTab: true
                        color: row.rowSelected ? Theme.listSelectedBackground : "transparent"
                        onActiveFocusChanged: if (activeFocus) logic.rowFocused(row.index)
                        Keys.onPressed: (event) => {
                            if (!event.isAutoRepeat && ActivateKeys.isActivateOrSpace(event.key)) {
                                logic.activate(row.index); event.accepted = true
                            }
                        }
                        Text {
                            id: icon
                            anchors.left: parent.left; anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: row.rowIcon !== "" ? 24 : 0
                            text: bar.glyph(row.rowIcon)
                            color: Theme.textColor
                            font.family: "DejaVu Sans"; font.pixelSize: 18
                        }
                        Text {
                            anchors.left: icon.right; anchors.leftMargin: row.rowIcon !== "" ? 10 : 0
                            anchors.right: count.left; anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.rowText
                            color: Theme.textColor
                            font.pixelSize: 15
                            font.weight: row.rowSelected ? 700 : 400
                            // Category names shrink to fit instead of being cut off.
                            fontSizeMode: row.rowIsCategory ? Text.HorizontalFit : Text.FixedSize
                            minimumPixelSize: 8
                            elide: row.rowIsCategory ? Text.ElideNone : Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            id: count
                            anchors.right: parent.right; anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.rowCount
                            color: Theme.textQuiet
                            font.pixelSize: 13
                            font.weight: row.rowCountBold ? 700 : 400
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: { body.forceActiveFocus(); logic.activate(row.index) }
                        }
                    }
                }
            }
        }
    }
}
