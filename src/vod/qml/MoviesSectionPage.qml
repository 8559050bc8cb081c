import QtQuick
import Telvar.L10n
import Telvar.Vod

// The movies section on the shared grid page.
CatalogueSectionPage {
    id: page
    objectName: "moviesPage"
    property MoviesScreenPorts services: null
    onServicesChanged: if (services && !screen) { screen = services.makeScreen(page); screen.open() }
    sectionKey: "vod"
    titleText: L.moviesVod
    searchHint: L.searchTitles
    tilePrefix: "film-"
    glyph: "🎬"
    openItem: (index) => page.screen.openMovie(index)
}
