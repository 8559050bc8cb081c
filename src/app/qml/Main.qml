import QtQuick
import QtQuick.Controls
import Telvar.App
import QtQuick.Window
import Telvar.L10n
import Telvar.Shell

// The root window: the page stack inside the picture margin, and the root message area.
// Right-to-left languages mirror every layout below it.
ApplicationWindow {
    id: window
    objectName: "rootWindow"
    width: 1280
    height: 720
    visible: true
    title: App.title
    color: Theme.canvas
    Behavior on color { ColorAnimation { duration: Theme.colourAnimationMs } }

    // Pages belong to the stack from the moment they are made, so the script engine's garbage
    // collector never takes one that is still shown; a page that leaves the stack is deleted.
    // A page whose required properties the start-up did not register fails here, loudly.
    function makePage(url, name) {
        const component = Qt.createComponent(url)
        if (component.status === Component.Ready) {
            const page = component.createObject(stack, App.navigator.pageProperties(name))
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
        return component.createObject(stack, { errorText: App.maskedText(text), catalogue: L })
    }

    Connections {
        target: App.navigator
        function onNavigate(how, url, name, fadeMs) {
            let op = StackView.Immediate
            if (fadeMs > 0) {
                fade.duration = fadeMs
                op = StackView.Transition
            }
            const before = window.pages()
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
            window.dropLeft(before)
        }
        // A dialog flow over the current page, which owns it (so the focus stays on that
        // page's side, and the flow goes with the page); it removes itself when it ends.
        function onOverlayRequested(url, name) {
            const component = Qt.createComponent(url)
            if (component.status === Component.Ready)
                component.createObject(stack.currentItem ? stack.currentItem : root, App.navigator.pageProperties(name))
            else
                console.error(component.errorString()) // a critical message: the crash log records it
        }
        // Before the engine goes, the pages go: nothing on the stack outlives what it shows.
        function onClearRequested() {
            const before = window.pages()
            stack.clear(StackView.Immediate)
            window.dropLeft(before)
        }
    }

    function pages() {
        const list = []
        for (let i = 0; i < stack.depth; ++i)
            list.push(stack.get(i, StackView.DontLoad))
        return list
    }
    // Deletes the pages of `before` that are no longer on the stack (the first, built-in page
    // belongs to the window).
    function dropLeft(before) {
        const now = window.pages()
        for (const page of before) {
            if (page && now.indexOf(page) < 0 && page.objectName !== "rootPage")
                page.destroy()
        }
    }

    Item {
        id: root
        objectName: "rootItem"
        anchors.fill: parent
        LayoutMirroring.enabled: FocusEnvironment.rightToLeft
        LayoutMirroring.childrenInherit: true

        // In TV mode the whole application lies inside the calibrated picture margin.
        PictureMarginFrame {
            id: frame
            objectName: "bildRandFrame"
            anchors.fill: parent
            horizontal: App.marginHorizontal
            vertical: App.marginVertical
            tvMode: App.tvMode

            StackView {
                id: stack
                objectName: "pageStack"
                anchors.fill: parent
                focus: true
                property NumberAnimation fadeAnim: NumberAnimation { id: fade; property: "opacity"; from: 0; to: 1; duration: 500 }
                pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: fade.duration } }
                pushExit: Transition {}
                popEnter: Transition {}
                popExit: Transition {}
                replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: fade.duration } }
                replaceExit: Transition {}

                initialItem: Rectangle {
                    objectName: "rootPage"
                    color: Theme.background
                }
                Component.onCompleted: {
                    App.navigator.stackReady()
                    App.navigator.didShow(stack.currentItem, stack.depth, "push")
                }
            }
        }

        // The update's dialogs, above every page; the page takes the focus back after them.
        Loader {
            id: updateDialogs
            objectName: "updateDialogsLoader"
            anchors.fill: parent
            z: 50
            active: App.updates !== null
            sourceComponent: Component {
                UpdateDialogs {
                    flow: App.updates
                    onAllClosed: if (stack.currentItem) stack.currentItem.forceActiveFocus()
                }
            }
        }

        // A supporter's new answer, announced over the main shell; the page takes the focus
        // back after it.
        Loader {
            id: supportNotice
            objectName: "supportNoticeLoader"
            anchors.fill: parent
            z: 55
            active: App.supportChat !== null && App.supportChat.notice.dialogText !== ""
            sourceComponent: Component {
                SupportNoticeDialog { notice: App.supportChat.notice }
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
            z: 60
            color: Theme.snackBackground
            border.color: Theme.snackOutline
            border.width: 1
            clip: true
            Text {
                id: messageText
                objectName: "messageText"
                anchors.centerIn: parent
                width: parent.width - 48
                wrapMode: Text.Wrap
                color: Theme.textColor
                font.pixelSize: 16
            }
            // A long message is one the user must not miss (the saved passwords cannot be
            // opened or kept): the ordinary ones that come while it shows wait their turn
            // instead of replacing it.
            property bool important: false
            property var waiting: []
            function show(text, durationMs) {
                messageArea.text = text
                messageArea.important = durationMs > 4000
                messageTimer.interval = durationMs
                messageTimer.restart()
            }
            Timer {
                id: messageTimer
                onTriggered: {
                    if (messageArea.waiting.length > 0) {
                        const next = messageArea.waiting.shift()
                        messageArea.show(next.text, next.durationMs)
                    }
                }
            }
            Connections {
                target: App
                function onMessageRequested(text, durationMs) {
                    if (messageTimer.running && messageArea.important && text !== messageArea.text)
                        messageArea.waiting.push({ text: text, durationMs: durationMs })
                    else
                        messageArea.show(text, durationMs)
                }
            }
            Component.onCompleted: App.messageAreaReady()
        }
    }
}
