import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Profiles
import Telvar.Shell
import Telvar.Sources

// The categories of one section ticked for the edited profile: "allowed" lists what a kids
// profile may see (with the suggestion of children's categories); "films" and "series" limit
// its new arrivals, where nothing ticked means all. Every tick is stored at once.
Rectangle {
    id: page
    objectName: choice.kidsPage ? "kidsCategoriesPage" : "categoryPickerPage"
    color: Theme.background
    required property ProfileManager manager
    property string kind: "allowed"
    property string section: "live"
    property string label: ""
    readonly property CategoryChoice choice: manager.makeCategoryChoice(kind, section, label, page)
    focus: true

    Keys.onEscapePressed: (event) => { event.accepted = true; page.manager.closePage() }
    Keys.onBackPressed: (event) => { event.accepted = true; page.manager.closePage() }
    Component.onCompleted: Qt.callLater(page.focusFirst)
    function focusFirst() {
        if (suggestButton.visible)
            suggestButton.control.forceActiveFocus()
        else if (rows.count > 0)
            rows.itemAt(0).control.forceActiveFocus()
        else if (allButton.visible)
            allButton.control.forceActiveFocus()
        else
            header.forceActiveFocus()
    }
    // The rows are made anew on every change: the focus goes back to the row it was on.
    property string focusedId: ""
    function restoreFocus() {
        if (page.focusedId === "")
            return
        for (let i = 0; i < rows.count; ++i)
            if (rows.itemAt(i).modelData.id === page.focusedId && !askPin.visible) {
                rows.itemAt(i).control.forceActiveFocus()
                return
            }
    }
    Connections {
        target: page.choice
        function onLoadChanged() { Qt.callLater(page.focusFirst) }
        function onChanged() { Qt.callLater(page.restoreFocus) }
        function onPinWanted(title) {
            askPin.title = title
            askPin.open()
        }
    }

    PageHeader {
        id: header
        x: 16; y: 12
        width: parent.width - 32 - (allButton.visible ? allButton.width + 12 : 0)
        title: page.choice.title
        onBack: page.manager.closePage()
    }
    SettingsTile {
        id: allButton
        objectName: "categoriesAll"
        visible: !page.choice.kidsPage && page.choice.anyTicked
        anchors.right: parent.right; anchors.rightMargin: 16
        y: 8; width: 160
        icon: "✕"
        title: L.all
        Keys.onDownPressed: page.focusFirst()
        onActivated: { page.focusedId = ""; page.choice.clearAll(); Qt.callLater(page.focusFirst) }
    }

    BusyIndicator {
        objectName: "categoriesLoading"
        anchors.centerIn: parent
        running: page.choice.loading
        visible: running
    }
    Text {
        objectName: "categoriesError"
        visible: page.choice.error !== ""
        anchors.centerIn: parent
        width: parent.width - 48
        text: page.choice.error
        color: Theme.textColor; font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    ArrowNavigator {
        visible: !page.choice.loading && page.choice.error === ""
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
                    topPadding: 12; bottomPadding: 4
                    text: page.choice.kidsPage ? L.kidsCategoriesHint : L.startCategoriesHint
                    color: Theme.textQuiet; font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                SettingsTile {
                    id: suggestButton
                    objectName: "categoriesSuggest"
                    visible: page.choice.kidsPage
                    width: Math.min(parent.width, 520)
                    icon: "✨"
                    title: L.suggestKidsCategories
                    onActivated: { page.focusedId = ""; page.choice.suggest() }
                }
                Repeater {
                    id: rows
                    model: page.choice.rows
                    SettingsTile {
                        required property var modelData
                        required property int index
                        objectName: "category-" + modelData.id
                        icon: modelData.ticked ? "☑" : "☐"
                        title: modelData.name
                        subtitle: modelData.count
                        // "All" in the title bar is above the first row.
                        Keys.onUpPressed: (event) => {
                            if (index === 0 && allButton.visible)
                                allButton.control.forceActiveFocus()
                            else
                                event.accepted = false
                        }
                        onActivated: {
                            page.focusedId = modelData.id
                            page.choice.toggle(modelData.id, !modelData.ticked)
                        }
                    }
                }
            }
        }
    }

    PinDialog {
        id: askPin
        parent: Overlay.overlay
        onEntered: (pin) => page.choice.submitPin(pin)
        onDismissed: page.choice.cancelPin()
        onClosed: Qt.callLater(function () { if (page.focusedId !== "") page.restoreFocus(); else page.focusFirst() })
    }
}
