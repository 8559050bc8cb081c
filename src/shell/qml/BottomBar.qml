import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// The foot of the shell outside TV mode: the bar of access lines (when two or more stand in
// it), above the navigation bar with the rail's sections, the brand logo of a rebranded
// build and the profile button. The destinations take the keyboard focus: Left and Right
// (in reading direction) move along the bar, Return, Enter or Space opens the section and Up
// goes into its page.
Column {
    id: area
    property MainShellState state
    readonly property bool logoAtEnd: state.brand.logoPos === "unten"
    readonly property bool barLogoShown: state.brand.brandHasLogo && state.brand.rebranded && width >= 480
                                         && logoStart.status !== Image.Error
    readonly property bool profileShown: state.brand.profileSwitchShown

    // Focus on the destination of a section (its More entry when it lives under More).
    function focusSection(section) {
        const sections = area.state.railSections
        let i = sections.indexOf(section)
        if (i < 0)
            i = area.state.bottomBarIndex()
        const item = destinations.itemAt(i)
        if (item)
            item.forceActiveFocus()
    }

    Rectangle {
        id: lineBar
        objectName: "lineBar"
        visible: area.state.lineBarShown
        width: area.width
        height: visible ? 44 : 0
        color: Theme.barBackground
        Behavior on color { ColorAnimation { duration: Theme.colourAnimationMs } }
        ListView {
            anchors.fill: parent
            anchors.leftMargin: 10; anchors.rightMargin: 10; anchors.topMargin: 6
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: area.state.lineBarLines
            delegate: Rectangle {
                id: chip
                required property int modelData
                readonly property bool selected: modelData === area.state.activeLineIndex
                objectName: "lineChip-" + modelData
                height: 32; radius: 8
                width: chipRow.implicitWidth + 20
                color: selected ? Theme.barIndicator : "transparent"
                border.width: 1; border.color: selected ? Theme.barSelected : Theme.textHairline
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Text { text: "⎇"; font.pixelSize: 16; color: chip.selected ? Theme.highlight : Theme.barUnselected }
                    Text {
                        text: area.state.lineName(chip.modelData)
                        color: Theme.textColor; font.pixelSize: 13; font.weight: chip.selected ? 700 : 400
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: area.state.switchLineFromRail(Section.LineEntryBase + chip.modelData) }
            }
        }
    }

    Rectangle {
        id: barRow
        width: area.width
        height: 64
        color: Theme.barBackground
        Behavior on color { ColorAnimation { duration: Theme.colourAnimationMs } }
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Item { visible: area.barLogoShown && !area.logoAtEnd; Layout.preferredWidth: 14 }
            SizedImage {
                id: logoStart
                objectName: "barLogo"
                visible: area.barLogoShown && !area.logoAtEnd
                Layout.preferredWidth: 120; Layout.preferredHeight: 36
                url: area.state.brand.brandHasLogo && area.state.brand.rebranded ? "qrc:/assets/brand/logo.png" : ""
                cacheWidth: 480
            }
            Item { visible: area.barLogoShown && !area.logoAtEnd; Layout.preferredWidth: 6 }
            Item { visible: area.profileShown; Layout.preferredWidth: 10 }
            AbstractButton {
                id: profileButton
                objectName: "profileButton"
                visible: area.profileShown
                implicitWidth: 50; implicitHeight: 50
                ToolTip.visible: hovered
                ToolTip.text: L.switchProfile + " · " + area.state.brand.profileName
                Accessible.name: ToolTip.text
                contentItem: Item {
                    ProfileBadge {
                        anchors.centerIn: parent; name: area.state.brand.profileName; size: 36
                        hasPicture: true; avatarIndex: area.state.brand.profileAvatar
                    }
                }
                background: Rectangle { radius: width / 2; color: profileButton.hovered ? Theme.focusOverlay : "transparent" }
                onClicked: area.state.switchProfile()
            }
            Item { visible: area.profileShown; Layout.preferredWidth: 2 }
            Row {
                id: bar
                objectName: "navigationBar"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Repeater {
                    id: destinations
                    model: area.state ? area.state.railSections : []
                    delegate: Item {
                        id: destination
                        required property int modelData
                        required property int index
                        objectName: "bar-" + modelData
                        width: bar.width / Math.max(1, area.state.railSections.length)
                        height: bar.height
                        activeFocusOnTab: true
                        property bool selected: index === area.state.bottomBarIndex() + 0 * area.state.revision
                        function open() { area.state.selectSection(modelData) }
                        Keys.onPressed: (event) => {
                            const key = FocusEnvironment.mirrorArrowKey(event.key)
                            if (key === Qt.Key_Left || key === Qt.Key_Right) {
                                const next = destinations.itemAt(index + (key === Qt.Key_Right ? 1 : -1))
                                if (next)
                                    next.forceActiveFocus()
                                event.accepted = true
                            } else if (TvInput.isSelectKey(event.key, event.modifiers) || event.key === Qt.Key_Space) {
                                if (!event.isAutoRepeat)
                                    destination.open()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Up) {
                                // Into the page of the section shown.
                                event.accepted = FocusRegistry.focusContent(area.state.sectionKeyOf(area.state.currentSection))
                            }
                        }
                        Rectangle {
                            objectName: "bar-indicator-" + destination.modelData
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 6
                            width: Math.min(parent.width - 8, 64); height: 30; radius: 15
                            color: destination.selected ? Theme.barIndicator : "transparent"
                        }
                        // The focus frame around the destination that has the keyboard focus.
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 2
                            width: Math.min(parent.width - 2, 72); height: parent.height - 4; radius: 12
                            visible: destination.activeFocus
                            color: Theme.focusOverlay
                            border.width: 4; border.color: Theme.focusOutline
                        }
                        SectionIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: area.width >= 600 ? 9 : 19
                            section: modelData; filled: parent.selected; size: 22
                            color: parent.selected ? Theme.barSelected : Theme.barUnselected
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 40
                            visible: area.width >= 600
                            text: area.state.sectionLabel(modelData)
                            color: parent.selected ? Theme.barSelected : Theme.barUnselected
                            font.pixelSize: 12; font.weight: parent.selected ? 600 : 400
                        }
                        MouseArea { anchors.fill: parent; onClicked: destination.open() }
                    }
                }
            }
            Item { visible: area.barLogoShown && area.logoAtEnd; Layout.preferredWidth: 6 }
            SizedImage {
                objectName: "barLogoEnd"
                visible: area.barLogoShown && area.logoAtEnd
                Layout.preferredWidth: 120; Layout.preferredHeight: 36
                url: logoStart.url
                cacheWidth: 480
            }
            Item { visible: area.barLogoShown && area.logoAtEnd; Layout.preferredWidth: 14 }
        }
    }
}
