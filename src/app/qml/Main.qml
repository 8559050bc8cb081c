import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Telvar.L10n

ApplicationWindow {
    id: window
    width: 1280
    height: 720
    visible: true
    title: App.title
    color: App.theme.canvas
    Behavior on color { ColorAnimation { duration: App.theme.colourAnimationMs } }

    function makePage(url, name) {
        const component = Qt.createComponent(url)
        if (component.status === Component.Ready) {
            const page = component.createObject(null)
            if (page)
                return page
            return makeErrorScreen(name + ": " + component.errorString())
        }
        return makeErrorScreen(component.errorString())
    }

    function makeErrorScreen(text) {
        const url = App.errorScreen()
        if (url.toString() === "")
            return null
        const component = Qt.createComponent(url)
        return component.createObject(null, { errorText: App.maskedText(text), catalogue: L })
    }

    Connections {
        target: App.navigator
        function onNavigate(how, url, name, fadeMs) {
            let op = StackView.Immediate
            if (fadeMs > 0) {
                fade.duration = fadeMs
                op = StackView.Transition
            }
            if (how === "pop") {
                // pop(null) would take every page down to the first one.
                stack.pop(stack.get(stack.depth - 2), op)
            } else if (how === "popToFirst") {
                stack.pop(stack.get(0), StackView.Immediate)
            } else {
                const page = window.makePage(url, name)
                if (!page)
                    return
                if (how === "push")
                    stack.push(page, {}, op)
                else if (how === "replace")
                    stack.replace(stack.currentItem, page, {}, op)
                else
                    stack.replace(null, page, {}, op)
            }
            App.navigator.didShow(stack.currentItem, stack.depth, how)
        }
    }

    StackView {
        id: stack
        anchors.fill: parent
        focus: true
        property NumberAnimation fadeAnim: NumberAnimation { id: fade; property: "opacity"; from: 0; to: 1; duration: 500 }
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: fade.duration } }
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {}
        replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: fade.duration } }
        replaceExit: Transition {}

        initialItem: Item {
            objectName: "rootPage"
            Rectangle {
                anchors.fill: parent
                color: App.theme.background
                Text {
                    objectName: "rootTitle"
                    anchors.centerIn: parent
                    text: App.title
                    color: App.theme.textColor
                    font.pixelSize: 48
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    objectName: "accentLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.verticalCenter
                    anchors.topMargin: 44
                    width: 160
                    height: 4
                    radius: 2
                    color: App.theme.primary
                }
            }
        }
        Component.onCompleted: {
            App.navigator.stackReady()
            App.navigator.didShow(stack.currentItem, stack.depth, "push")
        }
    }

    // The root message area: one text at a time, 4 s, hard-edged, no close icon.
    Rectangle {
        id: messageArea
        objectName: "messageArea"
        property alias text: messageText.text
        visible: messageTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 48, messageText.implicitWidth + 48)
        height: messageText.implicitHeight + 28
        radius: 12
        color: App.theme.snackBackground
        border.color: App.theme.snackOutline
        border.width: 1
        clip: true
        Text {
            id: messageText
            objectName: "messageText"
            anchors.centerIn: parent
            width: parent.width - 48
            wrapMode: Text.Wrap
            color: App.theme.textColor
            font.pixelSize: 16
        }
        Timer { id: messageTimer }
        Connections {
            target: App
            function onMessageRequested(text, durationMs) {
                messageArea.text = text
                messageTimer.interval = durationMs
                messageTimer.restart()
            }
        }
        Component.onCompleted: App.messageAreaReady()
    }
}
