import QtQuick
import Telvar.L10n

// Chooses a folder; the recordings folder page opens it with the current folder.
PickerPage {
    objectName: "folderPicker"
    folderChooser: true
    title: L.chooseFolder
}
