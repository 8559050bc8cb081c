import QtQuick
import Telvar.App
import Telvar.Support

// The customer's support chat for the active line, opened from the settings hub.
SupportChatScreen {
    wiring: App.supportChat
    onClose: () => App.navigator.pop()
}
