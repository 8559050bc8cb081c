pragma Singleton
import QtQml

// The keys that press the focused control: Return, Enter and a remote's Select; the controls
// that also take the space bar ask isActivateOrSpace. Whether an auto-repeated press counts
// stays with the control.
QtObject {
    function isActivate(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Select
    }
    function isActivateOrSpace(key) {
        return isActivate(key) || key === Qt.Key_Space
    }
}
