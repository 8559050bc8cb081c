import QtQuick

// A section's icon: the outline form, or the filled form for the selected section. Drawn
// from symbol glyphs of the system fonts.
Text {
    id: icon
    property int section: -1
    property bool filled: false
    property int size: 26
    readonly property var outline: ["⌂", "▭", "▷", "❐", "◯", "☆", "○", "⚙", "⌕", "▦", "♪", "⚽"]
    readonly property var solid:   ["⌂", "▬", "▶", "❐", "◉", "★", "●", "⚙", "⌕", "■", "♫", "⚽"]
    text: section >= 0 && section < 12 ? (filled ? solid[section] : outline[section]) : ""
    font.pixelSize: size
    font.bold: filled
    width: size; height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
