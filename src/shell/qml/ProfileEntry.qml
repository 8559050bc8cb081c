import QtQuick
import Telvar.L10n
import Telvar.Shell

// The rail's profile entry: the active profile's round picture, its name and "Switch";
// choosing it lets the user pick another profile.
Item {
    id: entry
    property MainShellState state
    function takeFocus() { node.forceActiveFocus() }
    implicitHeight: frame.height + 4
    height: implicitHeight
    TvFocusable {
        id: frame
        x: 6; width: parent.width - 12
        height: node.height + 2 * inset
        borderRadius: 10
        padding: 0
        Item {
            id: node
            objectName: "rail-profil"
            width: frame.width - 2 * frame.inset
            height: column.height + 12
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: L.switchProfile + " · " + entry.state.brand.profileName
            Keys.onPressed: (event) => {
                event.accepted = entry.state.railKeys.railKey(event.key, event.isAutoRepeat, -1, true)
            }
            Column {
                id: column
                y: 6; width: parent.width
                spacing: 4
                ProfileBadge {
                    objectName: "rail-profil-avatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: entry.state.brand.profileName
                    hasPicture: true
                    avatarIndex: entry.state.brand.profileAvatar
                    size: 36
                }
                Text {
                    width: parent.width; horizontalAlignment: Text.AlignHCenter
                    text: entry.state.brand.profileName
                    color: Theme.textColor; font.pixelSize: 11
                    elide: Text.ElideRight; maximumLineCount: 1
                }
                Text {
                    width: parent.width; horizontalAlignment: Text.AlignHCenter
                    text: L.switchLabel
                    color: Theme.textFaint; font.pixelSize: 9
                }
            }
            MouseArea { anchors.fill: parent; onClicked: entry.state.switchProfile() }
        }
    }
}
