import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// The shell that holds every section: banners on top, then in TV mode the rail beside the
// content, otherwise the content above the bottom bar. A section's page is built on its first
// visit and kept; pages whose key carries the settings counter are built anew when it moves.
FocusScope {
    id: shell
    property MainShellState state: MainShellState {}
    // Pages of sections whose subsystem is in this build, by section number.
    property var sectionPages: ({})
    focus: true

    Component.onCompleted: state.publishRailCallbacks()
    Component.onDestruction: state.mounted = false
    // The shell's first frame: the other services' notices and offers, the rail's focus.
    Connections {
        target: shell.Window.window
        enabled: !shell.firstFrameSeen
        function onFrameSwapped() { shell.firstFrameSeen = true; Qt.callLater(shell.state.afterFirstFrame) }
    }
    property bool firstFrameSeen: false
    Connections {
        target: shell.state
        function onChanged() { shell.state.publishRailCallbacks() }
        function onNoticeRequested(text, ms) {
            notice.text = text
            notice.visible = text.length > 0
            noticeTimer.interval = Math.max(ms, 1)
            if (text.length > 0) noticeTimer.restart()
        }
        function onFocusRequested(entry) { rail.focusEntry(entry) }
    }
    Keys.onBackPressed: (event) => { shell.state.onBack(); event.accepted = true }
    Keys.onEscapePressed: (event) => { shell.state.onBack(); event.accepted = true }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ShellBanner {
            objectName: "maintenanceBanner"
            Layout.fillWidth: true
            shown: shell.state.maintenanceShown
            color: Qt.rgba(179 / 255, 38 / 255, 30 / 255, 1)
            icon: "☎"
            message: L.remoteMaintenanceActive
            messageBold: true
            gap: 10; padLeft: 12; padRight: 12; padTop: 8; padBottom: 8
            button: "end"
            onButtonPressed: shell.state.endRemoteMaintenance()
        }
        ShellBanner {
            objectName: "expiryBanner"
            Layout.fillWidth: true
            shown: shell.state.expiryShown
            color: shell.state.expiryExpired ? Qt.rgba(183 / 255, 28 / 255, 28 / 255, 1)
                                             : Qt.rgba(230 / 255, 81 / 255, 0, 1)
            icon: "⚠"
            message: shell.state.expiryText
            underlined: shell.state.expiryExpired
            onMessageTapped: shell.state.openNotices()
            onButtonPressed: shell.state.closeExpiryBanner()
        }
        ShellBanner {
            objectName: "pauseBanner"
            Layout.fillWidth: true
            shown: shell.state.pauseShown
            color: Qt.rgba(230 / 255, 81 / 255, 0, 1)
            icon: "❚❚"
            message: shell.state.pauseText
            onButtonPressed: shell.state.closePauseBanner()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            SectionRail {
                id: rail
                state: shell.state
                visible: shell.state.railShown
                Layout.fillHeight: true
                Layout.preferredWidth: 108
            }
            Rectangle {
                visible: rail.visible
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: "#33F5E9D7"
            }
            Item {
                id: content
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Keys.onLeftPressed: (event) => {
                    event.accepted = shell.state.contentLeft(false, false)
                }
                Image {
                    // The brand logo over the foot of the pages; it takes no clicks.
                    objectName: "bottomLogo"
                    z: 2
                    visible: shell.state.bottomLogoShown && status !== Image.Error
                    source: shell.state.bottomLogoShown ? "qrc:/assets/brand/logo.png" : ""
                    sourceSize.width: 320
                    height: 40
                    width: implicitHeight > 0 ? implicitWidth * 40 / implicitHeight : 0
                    fillMode: Image.PreserveAspectFit
                    opacity: 0.85
                    anchors.bottom: parent.bottom; anchors.bottomMargin: 14
                    anchors.right: parent.right; anchors.rightMargin: 18
                    LayoutMirroring.enabled: FocusEnvironment.rightToLeft
                }
                Repeater {
                    model: 12
                    delegate: Loader {
                        required property int index
                        anchors.fill: parent
                        visible: shell.state.currentSection === index
                        // The key makes a new page when it changes (settings saved).
                        property string pageKey: shell.state.pageKey(index) + "/" + shell.state.settingsCounter
                        active: shell.state.isVisited(index) || shell.state.revision < 0
                        sourceComponent: index === 9 ? morePage
                                         : (shell.sectionPages[index] !== undefined ? shell.sectionPages[index] : null)
                        onPageKeyChanged: if (active && index !== 9 && shell.state.pageKey(index) !== "") {
                            active = false; active = Qt.binding(() => shell.state.isVisited(index) || shell.state.revision < 0)
                        }
                    }
                }
            }
        }
        BottomBar {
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
        property alias text: noticeText.text
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: noticeText.implicitWidth + 32
        height: noticeText.implicitHeight + 20
        radius: 8
        color: "#E0202020"
        Text { id: noticeText; anchors.centerIn: parent; color: "#FFF5E9D7"; font.pixelSize: 16 }
        Timer { id: noticeTimer; onTriggered: notice.visible = false }
    }
}
