import QtQuick
import Telvar.Shell

// A section with an inline category bar at the start side and one row of tiles as its
// content; every call of the bar lands in `calls`.
Rectangle {
    id: host
    width: 1280; height: 720
    color: "#101820"
    property string section: "live"
    property var cats: []
    property var selected: undefined
    property int listed: 0
    property bool favActive: false
    property var calls: []
    property alias bar: bar
    function note(what) { calls = calls.concat([what]) }

    Row {
        anchors.fill: parent
        CategoryBar {
            id: bar
            height: parent.height
            section: host.section
            categories: host.cats
            selectedId: host.selected
            barWidth: 230
            listedCount: host.listed
            showGuide: true
            showFavourites: true
            showFavourites18: true
            favouritesCount: 3
            favouritesActive: host.favActive
            Connections {
                target: bar.logic
                function onSelect(id) { host.note("select:" + (id === undefined || id === null ? "all" : id)) }
                function onGuide() { host.note("guide") }
                function onFavourites() { host.note("fav") }
                function onFavourites18() { host.note("fav18") }
            }
        }
        Rectangle { width: 1; height: parent.height; color: "#445566" }
        ContentFocusScope {
            key: host.section
            width: 600; height: parent.height
            ArrowNavigator {
                anchors.fill: parent
                Row {
                    spacing: 10
                    Tile { name: "content0" }
                    Tile { name: "content1" }
                }
            }
        }
    }
}
