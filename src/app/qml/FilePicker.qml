import QtQuick

// Chooses a file with one of `extensions`, or a folder in `folderMode`.
PickerPage {
    objectName: "filePicker"
}
