import QtQuick
import Telvar.Shell
import Qt5Compat.GraphicalEffects

// What `source` shows behind this item, blurred with a Gaussian of `deviation` px and clipped
// to a rounded rectangle of `radius`. The capture reaches 2.5 deviations beyond the item so
// the blur has real pixels at its edges.
Item {
    id: root

    property Item source: null
    property bool active: true
    property real deviation: 18
    property real radius: 0
    readonly property real reach: Math.ceil(2.5 * deviation)

    function captureRect() {
        if (!source)
            return Qt.rect(0, 0, 0, 0)
        // Re-evaluated when this item or the source moves or resizes.
        void (x + y + width + height + source.width + source.height)
        const p = root.mapToItem(source, -reach, -reach)
        return Qt.rect(p.x, p.y, width + 2 * reach, height + 2 * reach)
    }

    ShaderEffectSource {
        id: capture
        visible: false
        sourceItem: root.active ? root.source : null
        sourceRect: root.captureRect()
        width: root.width + 2 * root.reach
        height: root.height + 2 * root.reach
        live: true
        recursive: false
    }

    GaussianBlur {
        id: blur
        visible: false
        width: capture.width
        height: capture.height
        source: capture
        deviation: root.deviation
        radius: root.reach
        samples: 2 * root.reach + 1
    }

    Item {
        id: mask
        visible: false
        width: capture.width
        height: capture.height
        Rectangle {
            x: root.reach; y: root.reach
            width: root.width; height: root.height
            radius: root.radius
            color: Theme.white
        }
    }

    OpacityMask {
        x: -root.reach
        y: -root.reach
        width: capture.width
        height: capture.height
        visible: root.active
        source: blur
        maskSource: mask
    }
}
