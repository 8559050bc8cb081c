import QtQuick
import QtQuick.Layouts
import Telvar.L10n
import Telvar.Shell

// Shown while the maker's server has not answered two checks in a row.
Rectangle {
    id: banner
    Component.onCompleted: ConnectivityMonitor.start()
    Component.onDestruction: ConnectivityMonitor.stop()
    visible: ConnectivityMonitor.offline
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    radius: 10
    color: Theme.alpha(Theme.offline, 0.15)
    border.width: 1
    border.color: Theme.alpha(Theme.offline, 0.60)
    RowLayout {
        id: row
        anchors.fill: parent; anchors.margins: 10
        spacing: 10
        Text { text: "⚠"; color: Theme.offline; font.pixelSize: 20 }
        Text { Layout.fillWidth: true; wrapMode: Text.Wrap; color: Theme.white; text: L.noInternetWaiting }
    }
}
