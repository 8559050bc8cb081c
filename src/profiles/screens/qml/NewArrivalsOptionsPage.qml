import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell
import Telvar.Sources

// What the start page offers the edited profile as new: how far back, films and series (never
// both off), and the categories each is limited to. Every choice is stored at once.
Rectangle {
    id: page
    objectName: "newArrivalsOptionsPage"
    color: Theme.background
    required property ProfileManager manager
    readonly property var profile: manager.edited
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.manager.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.manager.closePage() }
    Component.onCompleted: Qt.callLater(function () { windows.itemAt(0).control.forceActiveFocus() })

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.profilePageTitle(page.profile.name !== undefined ? page.profile.name : "", L.setUpStartPage)
        onBack: page.manager.closePage()
    }

    ArrowNavigator {
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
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
                Text {
                    width: parent.width
                    text: L.newArrivalsWindowHint
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Repeater {
                    id: windows
                    model: [[24, L.newArrivalsLast24Hours], [72, L.newArrivalsLast3Days],
                            [168, L.newArrivalsLast7Days], [720, L.newArrivalsLast30Days]]
                    SettingsTile {
                        required property var modelData
                        objectName: "window-" + modelData[0]
                        icon: page.profile.newArrivalsHours === modelData[0] ? "◉" : "○"
                        title: modelData[1]
                        onActivated: page.manager.setOption("newArrivalsHours", modelData[0])
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.cardOutline }
                SettingsTile {
                    objectName: "showFilms"
                    icon: page.profile.newArrivalsFilms ? "☑" : "☐"
                    title: "🎞  " + L.showFilms
                    onActivated: page.manager.setOption("newArrivalsFilms", !page.profile.newArrivalsFilms)
                }
                SettingsTile {
                    objectName: "filmCategories"
                    x: 24; width: parent.width - 24
                    enabled: page.profile.newArrivalsFilms === true
                    opacity: enabled ? 1 : 0.45
                    title: L.movieCategories
                    subtitle: page.profile.newArrivalsFilmCategoryCount > 0 ? L.selectedCount(page.profile.newArrivalsFilmCategoryCount) : L.all
                    onActivated: page.manager.openPageWith("ProfileCategoriesPage", { kind: "films", section: "vod" })
                }
                Rectangle { width: parent.width; height: 1; color: Theme.cardOutline }
                SettingsTile {
                    objectName: "showSeries"
                    icon: page.profile.newArrivalsSeries ? "☑" : "☐"
                    title: "📺  " + L.showSeries
                    onActivated: page.manager.setOption("newArrivalsSeries", !page.profile.newArrivalsSeries)
                }
                SettingsTile {
                    objectName: "seriesCategories"
                    x: 24; width: parent.width - 24
                    enabled: page.profile.newArrivalsSeries === true
                    opacity: enabled ? 1 : 0.45
                    title: L.seriesCategories
                    subtitle: page.profile.newArrivalsSeriesCategoryCount > 0 ? L.selectedCount(page.profile.newArrivalsSeriesCategoryCount) : L.all
                    onActivated: page.manager.openPageWith("ProfileCategoriesPage", { kind: "series", section: "series" })
                }
                Rectangle { width: parent.width; height: 1; color: Theme.cardOutline }
                Text {
                    width: parent.width
                    text: L.newArrivalsSkipHint
                    color: Theme.textQuiet; font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
