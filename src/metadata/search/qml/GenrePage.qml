import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Search

// Every movie and series of one genre, newest first, under the search page's headers and tiles.
Rectangle {
    id: page
    objectName: "genrePage"
    color: Theme.background
    property GenrePageState state: null
    readonly property bool tvMode: FocusEnvironment.tvMode
    Component.onCompleted: if (state) state.load()
    Component.onDestruction: if (state) state.dispose()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) { page.state.requestClose(); event.accepted = true }
    }

    Item {
        id: appBar
        width: parent.width; height: 52
        Text {
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.state ? page.state.title : ""
            color: Theme.textColor
            font.pixelSize: 22; font.weight: 700
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: page.state !== null && page.state.loading
        running: visible
    }
    Text {
        objectName: "genre-empty"
        anchors.centerIn: parent
        visible: text !== ""
        text: page.state ? page.state.emptyText : ""
        color: Theme.textQuiet
        font.pixelSize: 16
    }

    FocusScope {
        id: scope
        anchors.top: appBar.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        focus: true
        FocusHighlightScope {
            anchors.fill: parent
            controller: flick
            ArrowNavigator {
                anchors.fill: parent
                controller: flick
                Flickable {
                    id: flick
                    anchors.fill: parent
                    clip: true
                    contentHeight: column.height + 24
                    boundsBehavior: Flickable.StopAtBounds
                    Column {
                        id: column
                        x: 12
                        width: flick.width - 24
                        spacing: 6
                        Text {
                            objectName: "genre-coverage"
                            width: parent.width
                            wrapMode: Text.WordWrap
                            visible: text !== "" && page.state !== null && !page.state.loading
                            text: page.state ? page.state.coverageText : ""
                            color: Theme.textQuiet
                            font.pixelSize: 13
                        }
                        Repeater {
                            model: page.state ? page.state.sections : []
                            delegate: Column {
                                id: section
                                required property var modelData
                                required property int index
                                width: column.width
                                spacing: 4
                                SearchSectionHeader { icon: section.modelData.icon; text: section.modelData.header }
                                Repeater {
                                    model: section.modelData.tiles
                                    delegate: SearchResultTile {
                                        required property var modelData
                                        width: section.width
                                        hit: modelData
                                        name: "genre-hit-" + section.modelData.area + "-" + modelData.index
                                        autofocus: page.tvMode && section.index === 0 && modelData.index === 0
                                        onChosen: page.state.openHit(section.modelData.area, modelData.index)
                                        Component.onCompleted: if (autofocus) tile.forceActiveFocus()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
