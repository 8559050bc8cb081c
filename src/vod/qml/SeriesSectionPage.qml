import QtQuick
import Telvar.L10n
import Telvar.Vod

// The series section on the shared grid page.
CatalogueSectionPage {
    id: page
    objectName: "seriesPage"
    property SeriesScreenPorts services: null
    onServicesChanged: if (services && !screen) { screen = services.makeScreen(page); screen.open() }
    sectionKey: "series"
    titleText: L.seriesTitle
    searchHint: L.searchSeriesHint
    tilePrefix: "serie-"
    glyph: "📺"
    continueOpensSheet: true
    resumeEntries: ["continue", "allEpisodes", "fromStart", "remove"]
    fromStartLabel: L.startFromBeginning
    fromStartNote: L.resetSeriesHistory
    openItem: (index) => page.screen.openSeries(index)
}
