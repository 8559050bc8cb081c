import QtQuick
import Telvar.Shell

// The circular picture of a profile by its index, at a radius.
ProfileBadge {
    property real radiusPx: 20
    hasPicture: true
    size: 2 * radiusPx
}
