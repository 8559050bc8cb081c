import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// The shell that holds every section: banners on top, then in TV mode the rail beside the
// content, otherwise the content above the bottom bar. A section's page is built on its first
// visit and kept; pages whose key carries the settings counter are built anew when it moves.
// Only sections whose page is in this build are offered; More is the shell's own page.
FocusScope {
    id: shell
    objectName: "mainShell"
    // What the shell needs of the rest of the application; the root window hands it in.
    required property ShellPorts ports
    property MainShellState state: ports.makeState(shell)
    focus: true

    // The pages of the sections this build has, made once from their files.
    readonly property var pageComponents: {
        const out = {}
        for (let i = 0; i < Section.Count; ++i) {
            const url = state.sectionPageUrl(i)
            if (i !== Section.More && url.toString() !== "")
                out[i] = Qt.createComponent(url)
        }
        return out
    }

    // The shell is the top page while no page lies above it on the root stack.
    readonly property bool topPage: StackView.view === null || StackView.index === StackView.view.depth - 1
    onTopPageChanged: state.setTopPage(topPage)

    Component.onCompleted: {
        state.setShellScope(shell)
        state.setTopPage(topPage)
        state.publishRailCallbacks()
    }
    Component.onDestruction: state.mounted = false
    // The shell's first frame: the other services' notices and offers, the navigation's focus.
    Connections {
        target: shell.Window.window
        enabled: !shell.firstFrameSeen
        function onFrameSwapped() { shell.firstFrameSeen = true; Qt.callLater(shell.state.afterFirstFrame) }
    }
    property bool firstFrameSeen: false
    Connections {
        target: shell.state
        // Published anew on every change of the sections, as a shell that went away withdraws them.
        function onRevisionChanged() { shell.state.publishRailCallbacks() }
        function onMountedChanged() { shell.state.publishRailCallbacks() }
        function onNoticeRequested(text, ms) {
            notice.text = text
            notice.visible = text.length > 0
            noticeTimer.interval = Math.max(ms, 1)
            if (text.length > 0) noticeTimer.restart()
        }
        function onFocusRequested(entry) {
            if (shell.state.tvMode)
                rail.focusEntry(entry)
            else
                bottomBar.focusSection(entry)
        }
    }
    Keys.onBackPressed: (event) => { shell.state.onBack(); event.accepted = true }
    Keys.onEscapePressed: (event) => { shell.state.onBack(); event.accepted = true }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ShellBanner {
            objectName: "maintenanceBanner"
            Layout.fillWidth: true
            shown: shell.state.banners.maintenanceShown
            color: Theme.bannerMaintenance
            icon: "☎"
            message: L.remoteMaintenanceActive
            messageBold: true
            gap: 10; padLeft: 12; padRight: 12; padTop: 8; padBottom: 8
            button: "end"
            onButtonPressed: shell.state.banners.endRemoteMaintenance()
        }
        ShellBanner {
            objectName: "expiryBanner"
            Layout.fillWidth: true
            shown: shell.state.banners.expiryShown
            color: shell.state.banners.expiryExpired ? Theme.bannerExpired : Theme.bannerWarning
            icon: "⚠"
            message: shell.state.banners.expiryText
            underlined: shell.state.banners.expiryExpired
            onMessageTapped: shell.state.banners.openNotices()
            onButtonPressed: shell.state.banners.closeExpiry()
        }
        ShellBanner {
            objectName: "pauseBanner"
            Layout.fillWidth: true
            shown: shell.state.banners.pauseShown
            color: Theme.bannerWarning
            icon: "❚❚"
            message: shell.state.banners.pauseText
            onButtonPressed: shell.state.banners.closePause()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            SectionRail {
                id: rail
                objectName: "sectionRail"
                state: shell.state
                visible: shell.state.railShown
                Layout.fillHeight: true
                Layout.preferredWidth: 108
            }
            Rectangle {
                visible: rail.visible
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.divider
            }
            Item {
                id: content
                objectName: "shellContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                // In TV mode, Left that nothing inside used (mirrored in right-to-left layouts):
                // toward the rail, or as the shell decides.
                Keys.onPressed: (event) => {
                    if (!shell.state.tvMode || FocusEnvironment.mirrorArrowKey(event.key) !== Qt.Key_Left)
                        return
                    event.accepted = shell.state.railKeys.contentLeft(false, false)
                    if (!event.accepted && shell.state.railShown) {
                        shell.state.focusRail(false)
                        event.accepted = true
                    }
                }
                Image {
                    // The brand logo over the foot of the pages; it takes no clicks.
                    objectName: "bottomLogo"
                    z: 2
                    visible: shell.state.brand.bottomLogoShown && status !== Image.Error
                    source: shell.state.brand.bottomLogoShown ? "qrc:/assets/brand/logo.png" : ""
                    sourceSize.width: 320
                    height: 40
                    width: implicitHeight > 0 ? implicitWidth * 40 / implicitHeight : 0
                    fillMode: Image.PreserveAspectFit
                    opacity: 0.85
                    anchors.bottom: parent.bottom; anchors.bottomMargin: 14
                    anchors.right: parent.right; anchors.rightMargin: 18
                }
                Repeater {
                    model: Section.Count
                    delegate: Loader {
                        id: section
                        required property int index
                        objectName: "section-" + index
                        anchors.fill: parent
                        visible: shell.state.currentSection === index
                        // The key makes a new page when it changes (settings saved).
                        property string pageKey: shell.state.pageKey(index) + "/" + shell.state.settingsCounter
                        readonly property bool wanted: shell.state.isBuilt(index)
                                                       && (shell.state.isVisited(index) || shell.state.revision < 0)
                        active: wanted
                        sourceComponent: index === Section.More ? morePage : (shell.pageComponents[index] || null)
                        onLoaded: {
                            if (item.hasOwnProperty("services"))
                                item.services = shell.state.sectionServices(index)
                            // The start page shows the shell's header and expands the shell.
                            if (item.hasOwnProperty("shellState"))
                                item.shellState = shell.state
                            // A page that can go back to the content (the settings hub) gets the shell's way.
                            if (item.hasOwnProperty("onBack"))
                                item.onBack = function () { shell.state.returnToContent() }
                        }
                        onPageKeyChanged: if (active && index !== Section.More && shell.state.pageKey(index) !== "") {
                            active = false; active = Qt.binding(() => section.wanted)
                        }
                    }
                }
            }
        }
        BottomBar {
            id: bottomBar
            objectName: "bottomArea"
            state: shell.state
            visible: !shell.state.tvMode && shell.state.navigationShown
            Layout.fillWidth: true
        }
    }

    Component {
        id: morePage
        MoreSectionPage { state: shell.state }
    }

    Rectangle {
        id: notice
        objectName: "shellNotice"
        property alias text: noticeText.text
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Above the bottom bar, so it hides no destination.
        anchors.bottomMargin: 24 + (bottomBar.visible ? bottomBar.height : 0)
        width: noticeText.implicitWidth + 32
        height: noticeText.implicitHeight + 20
        radius: 12
        color: Theme.snackBackground
        border.color: Theme.snackOutline
        border.width: 1
        Text { id: noticeText; anchors.centerIn: parent; color: Theme.textColor; font.pixelSize: 16 }
        Timer { id: noticeTimer; onTriggered: notice.visible = false }
    }
}
