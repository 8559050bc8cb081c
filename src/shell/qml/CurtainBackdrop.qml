import QtQuick
import Telvar.Shell

// The theatre curtain behind the cinema start page, in the colours of the accent in use.
CurtainPainter {
    anchors.fill: parent
}
