import QtQuick
import Telvar.Shell

// A section's icon: the outline form, or the filled form for the selected section. Drawn
// from symbol glyphs of DejaVu Sans (the font every installation has); the magnifier and the
// football, which that font lacks, are painted.
Item {
    id: icon
    property int section: -1
    property bool filled: false
    property int size: 26
    property color color: Theme.textColor
    readonly property var outline: ["⌂", "▭", "▷", "❐", "◯", "☆", "○", "⚙", "", "▦", "♪", ""]
    readonly property var solid:   ["⌂", "▬", "▶", "❐", "◉", "★", "●", "⚙", "", "■", "♫", ""]
    readonly property bool painted: section === Section.Search || section === Section.Sport
    width: size; height: size

    Text {
        objectName: "sectionGlyph"
        anchors.fill: parent
        visible: !icon.painted
        text: icon.section >= 0 && icon.section < Section.Count ? (icon.filled ? icon.solid[icon.section] : icon.outline[icon.section]) : ""
        color: icon.color
        font.family: "DejaVu Sans"
        font.pixelSize: icon.size
        font.bold: icon.filled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Canvas {
        objectName: "sectionDrawing"
        anchors.fill: parent
        visible: icon.painted
        property color ink: icon.color
        property bool solid: icon.filled
        property int which: icon.section
        onInkChanged: requestPaint()
        onSolidChanged: requestPaint()
        onWhichChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            const line = Math.max(1.5, s / 11) * (solid ? 1.3 : 1)
            ctx.strokeStyle = ink
            ctx.fillStyle = ink
            ctx.lineWidth = line
            ctx.lineCap = "round"
            if (which === Section.Search) {
                // A magnifier: a ring with a handle to the lower right.
                const r = s * 0.28
                const cx = s * 0.42, cy = s * 0.42
                ctx.beginPath()
                ctx.arc(cx, cy, r, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.beginPath()
                ctx.moveTo(cx + r * 0.72, cy + r * 0.72)
                ctx.lineTo(s * 0.86, s * 0.86)
                ctx.lineWidth = line * 1.5
                ctx.stroke()
            } else if (which === Section.Sport) {
                // A football: a ball with a pentagon in its middle and seams to its edge.
                const cx = s / 2, cy = s / 2, r = s * 0.42, p = s * 0.15
                ctx.beginPath()
                ctx.arc(cx, cy, r, 0, 2 * Math.PI)
                if (solid)
                    ctx.fill()
                else
                    ctx.stroke()
                const corners = []
                for (let i = 0; i < 5; ++i) {
                    const a = -Math.PI / 2 + i * 2 * Math.PI / 5
                    corners.push([cx + p * Math.cos(a), cy + p * Math.sin(a), a])
                }
                // On the filled ball the pentagon and seams are cut out of it.
                if (solid)
                    ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.moveTo(corners[0][0], corners[0][1])
                for (let i = 1; i < 5; ++i)
                    ctx.lineTo(corners[i][0], corners[i][1])
                ctx.closePath()
                ctx.fill()
                ctx.lineWidth = line * 0.8
                for (let i = 0; i < 5; ++i) {
                    ctx.beginPath()
                    ctx.moveTo(corners[i][0], corners[i][1])
                    ctx.lineTo(cx + r * Math.cos(corners[i][2]), cy + r * Math.sin(corners[i][2]))
                    ctx.stroke()
                }
                ctx.globalCompositeOperation = "source-over"
            }
        }
    }
}
