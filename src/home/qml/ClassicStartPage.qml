import QtQuick
import QtQuick.Controls
import Telvar.L10n
import Telvar.Shell
import Telvar.Home

// The classic start page: the boards of new arrivals one after another over their cover,
// with the poster, title, facts and plot of the current one, the play button, and the
// continue button while something is unfinished. The state decides; this file draws.
Rectangle {
    id: page
    objectName: "classicStartPage"
    color: Theme.background
    property StartScreenPorts services: null
    // The shell that holds the page: its header and its expansion.
    property QtObject shellState: null
    property ClassicStartPageState screen: null
    readonly property bool tvMode: FocusEnvironment.tvMode
    readonly property bool mirrored: LayoutMirroring.enabled
    onServicesChanged: if (services && !screen) { screen = services.makeScreen(page); screen.open() }

    Connections {
        target: page.screen
        function onHeaderWanted() { if (page.shellState) page.shellState.requestHeader() }
        function onExpandWanted() { if (page.shellState) page.shellState.expandShell() }
        function onDescriptionToTop() { scrollAnim.stop(); plot.contentY = 0 }
        function onDescriptionAutoScroll(ms) {
            scrollAnim.stop()
            scrollAnim.easing.type = Easing.Linear
            scrollAnim.to = Math.max(0, plot.contentHeight - plot.height)
            scrollAnim.duration = Math.max(1, ms)
            scrollAnim.start()
        }
        function onDescriptionScrollBy(px, ms) {
            scrollAnim.stop()
            scrollAnim.easing.type = Easing.OutCubic
            scrollAnim.to = Math.max(0, Math.min(plot.contentHeight - plot.height, plot.contentY + px))
            scrollAnim.duration = ms
            scrollAnim.start()
        }
        function onChanged() { Qt.callLater(page.reportExtent) }
    }
    function reportExtent() { if (page.screen) page.screen.setPlotExtent(Math.max(0, plot.contentHeight - plot.height)) }

    // While loading: only the progress indicator.
    BusyIndicator {
        anchors.centerIn: parent
        visible: !page.screen || page.screen.loading
        running: visible
    }

    // Nothing came in (shown only while the shell is already expanded).
    Column {
        objectName: "startEmpty"
        anchors.centerIn: parent
        spacing: 16
        visible: page.screen !== null && !page.screen.loading && page.screen.boardCount === 0
        Text { text: "🎬"; font.pixelSize: 48; anchors.horizontalCenter: parent.horizontalCenter; color: Theme.textQuiet }
        Text { text: L.noMoviesLoaded; color: Theme.textColor; font.pixelSize: 18; anchors.horizontalCenter: parent.horizontalCenter }
        Button {
            objectName: "startReload"
            text: L.reload
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: page.screen.reload()
        }
    }

    Item {
        id: hero
        anchors.fill: parent
        visible: page.screen !== null && !page.screen.loading && page.screen.boardCount > 0

        // The cover fills the page and cross-fades when the board changes.
        Item {
            id: backdrop
            anchors.fill: parent
            property string shown: page.screen ? page.screen.cover : ""
            SizedImage {
                id: bgA
                anchors.fill: parent
                fit: Image.PreserveAspectCrop
                cacheWidth: 240
                opacity: 1
                Behavior on opacity { NumberAnimation { duration: 700 } }
            }
            SizedImage {
                id: bgB
                anchors.fill: parent
                fit: Image.PreserveAspectCrop
                cacheWidth: 240
                opacity: 0
                Behavior on opacity { NumberAnimation { duration: 700 } }
            }
            property bool aFront: true
            onShownChanged: {
                if (aFront) { bgB.url = shown; bgB.opacity = 1; bgA.opacity = 0 }
                else { bgA.url = shown; bgA.opacity = 1; bgB.opacity = 0 }
                aFront = !aFront
            }
            Rectangle { anchors.fill: parent; color: Theme.black; z: -1 }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.alpha(Theme.background, 0.96) }
                GradientStop { position: 0.55; color: Theme.alpha(Theme.background, 0.86) }
                GradientStop { position: 1.0; color: Theme.alpha(Theme.background, 0.80) }
            }
        }

        Column {
            id: stack
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            GlassPanel {
                id: header
                width: parent.width
                height: 56
                tvMode: page.tvMode
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left; anchors.leftMargin: 18
                    anchors.right: dots.left; anchors.rightMargin: 12
                    spacing: 10
                    Text { text: "✦"; color: Theme.primary; font.pixelSize: 20 }
                    Text {
                        objectName: "startHeader"
                        text: L.newNowOn.toUpperCase() + "  "
                        font.pixelSize: 18; font.bold: true
                        color: Theme.textColor
                    }
                    Text {
                        objectName: "startHeaderTitle"
                        width: Math.max(0, parent.width - x)
                        elide: Text.ElideRight
                        text: page.screen ? page.screen.headerTitle.toUpperCase() : ""
                        font.pixelSize: 18; font.bold: true
                        color: Theme.primary
                    }
                }
                Row {
                    id: dots
                    anchors.right: parent.right; anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Repeater {
                        model: page.screen ? page.screen.boardCount : 0
                        delegate: Rectangle {
                            required property int index
                            objectName: "startDot-" + index
                            width: index === page.screen.boardIndex ? 24 : 8
                            height: 8; radius: 4
                            color: index === page.screen.boardIndex ? Theme.primary : Theme.textFaint
                            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: page.screen.selectBoard(parent.index) }
                        }
                    }
                }
            }

            Button {
                id: continueButton
                objectName: "startContinue"
                visible: page.screen !== null && page.screen.hasContinue
                focusPolicy: Qt.NoFocus
                text: "▶  " + (page.screen ? page.screen.continueLabel : "")
                onClicked: page.screen.openContinueItem()
                SelectionRing { visible: page.screen !== null && page.screen.continueSelected }
            }

            // The current board: poster beside or above the details.
            Item {
                id: content
                width: parent.width
                height: parent.height - header.height - footer.height
                        - (continueButton.visible ? continueButton.height + stack.spacing : 0) - 2 * stack.spacing
                readonly property real posterH: Math.max(120, Math.min(520, height))
                readonly property bool wide: width >= posterH * 2 / 3 + 300
                readonly property real narrowPosterW: Math.min(Math.max(90, Math.min(420, height * 0.4)) * 2 / 3, width * 0.6)
                opacity: 1
                Rectangle {
                    id: poster
                    objectName: "startPoster"
                    width: content.wide ? content.posterH * 2 / 3 : content.narrowPosterW
                    height: content.wide ? content.posterH : content.narrowPosterW * 1.5
                    x: content.wide ? 0 : (content.width - width) / 2
                    radius: 14
                    color: Theme.alpha(Theme.primary, 0.25)
                    border.width: 2
                    border.color: Theme.alpha(Theme.primary, 0.55)
                    clip: true
                    SizedImage {
                        anchors.fill: parent; anchors.margins: 2
                        url: page.screen ? page.screen.cover : ""
                        cacheWidth: 360
                        fit: Image.PreserveAspectCrop
                        visible: status === Image.Ready
                    }
                    MouseArea { anchors.fill: parent; onClicked: page.screen.openBoardItem() }
                }
                GlassPanel {
                    id: details
                    tvMode: page.tvMode
                    x: content.wide ? poster.width + 28 : 0
                    y: content.wide ? 0 : poster.height + 12
                    width: content.wide ? content.width - poster.width - 28 : content.width
                    height: content.wide ? content.height : content.height - poster.height - 12
                    Column {
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 12
                        Text {
                            objectName: "startTitle"
                            width: parent.width
                            text: page.screen ? page.screen.title : ""
                            color: Theme.white
                            font.pixelSize: 34; font.weight: Font.Black
                            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                        }
                        Rectangle {
                            width: 84; height: 3
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: Theme.primary }
                                GradientStop { position: 1; color: "transparent" }
                            }
                        }
                        Flickable {
                            id: plot
                            objectName: "startPlot"
                            width: parent.width
                            height: Math.max(0, parent.height - y - facts.height - 12)
                            visible: content.wide ? content.height >= 300 : true
                            contentHeight: plotText.height
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            onHeightChanged: Qt.callLater(page.reportExtent)
                            onContentHeightChanged: Qt.callLater(page.reportExtent)
                            onMovementStarted: page.screen.pauseAdvance()
                            NumberAnimation on contentY { id: scrollAnim; running: false }
                            Text {
                                id: plotText
                                width: plot.width
                                text: page.screen ? page.screen.plot : ""
                                color: Theme.textColor
                                font.pixelSize: 18
                                wrapMode: Text.Wrap
                                lineHeight: 1.2
                            }
                        }
                        Flow {
                            id: facts
                            width: parent.width
                            spacing: 18
                            Fact { icon: "🕒"; text: page.screen ? page.screen.runTime : "" }
                            Fact { icon: "🎞"; text: page.screen ? page.screen.genre : "" }
                            Fact { icon: "📅"; text: page.screen ? page.screen.year : "" }
                            Fact { icon: "★"; text: page.screen ? page.screen.rating : ""; tint: "#FFC107" }
                            FskBadge { objectName: "start-age"; rating: page.screen ? page.screen.ageRating : null; size: 30 }
                        }
                    }
                }
            }

            Row {
                id: footer
                width: parent.width
                height: 52
                spacing: 18
                Button {
                    id: playButton
                    objectName: "startPlay"
                    focusPolicy: Qt.NoFocus
                    text: "▶  " + L.videoControlsPlay
                    onClicked: page.screen.openBoardItem()
                    SelectionRing { visible: page.screen !== null && page.screen.hasContinue && !page.screen.continueSelected }
                }
                Text {
                    objectName: "startHint"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "☝  " + (page.tvMode ? L.movieTileHintRemote : L.movieTileHintMouse)
                    color: Theme.textQuiet
                    font.pixelSize: 15
                    opacity: page.screen && page.screen.hintShown ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 400 } }
                }
            }
        }
        Text {
            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 14
            text: page.screen ? page.screen.titleLine : ""
            color: Theme.textFaint
            font.pixelSize: 11
        }

        RoundButton {
            objectName: "startPrevious"
            visible: !page.tvMode && page.screen !== null && page.screen.boardCount >= 2
            anchors.left: parent.left; anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "‹"; opacity: 0.75
            focusPolicy: Qt.NoFocus
            ToolTip.visible: hovered; ToolTip.text: L.previous
            onClicked: { page.screen.revealMenu(); page.screen.previousBoard() }
        }
        RoundButton {
            objectName: "startNext"
            visible: !page.tvMode && page.screen !== null && page.screen.boardCount >= 2
            anchors.right: parent.right; anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "›"; opacity: 0.75
            focusPolicy: Qt.NoFocus
            ToolTip.visible: hovered; ToolTip.text: L.nextOne
            onClicked: { page.screen.revealMenu(); page.screen.nextBoard() }
        }
    }

    // Mouse over the page, a tap outside the controls, or a swipe.
    MouseArea {
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        property real pressX: 0
        property real pressTime: 0
        onPositionChanged: if (page.screen) page.screen.revealMenu()
        onPressed: (m) => { pressX = m.x; pressTime = Date.now() }
        onReleased: (m) => {
            if (!page.screen) return
            page.screen.revealMenu()
            const dt = Math.max(1, Date.now() - pressTime)
            const v = (m.x - pressX) / dt * 1000
            if (page.screen.boardCount >= 2 && Math.abs(v) >= 120 && Math.abs(m.x - pressX) > 24) {
                if (v > 0) page.screen.previousBoard()
                else page.screen.nextBoard()
            }
        }
    }

    // The remote control: one focus target for the whole hero.
    FocusScope {
        id: show
        objectName: "start-show"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (!page.screen) return
            let key = event.key
            if (page.mirrored && key === Qt.Key_Left) key = Qt.Key_Right
            else if (page.mirrored && key === Qt.Key_Right) key = Qt.Key_Left
            if (page.screen.onKey(key, event.isAutoRepeat, plot.contentY)) event.accepted = true
        }
    }
    Component.onCompleted: {
        FocusRegistry.registerCategoryNode("start", show)
        // Only a page on screen takes the focus: one rebuilt behind another section
        // (settings saved) leaves it where it is.
        Qt.callLater(() => { if (page.visible) show.forceActiveFocus() })
    }
    Component.onDestruction: FocusRegistry.unregisterCategoryNode("start", show)

    component SelectionRing: Rectangle {
        anchors.fill: parent
        anchors.margins: -6
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: Theme.black
        Rectangle {
            anchors.fill: parent; anchors.margins: 2
            radius: 10; color: "transparent"
            border.width: 4; border.color: Theme.white
        }
    }
    component Fact: Row {
        property string icon
        property string text
        property color tint: Theme.primary
        visible: text.length > 0
        spacing: 6
        Text { text: parent.icon; color: parent.tint; font.pixelSize: 16 }
        Text { text: parent.text; color: Theme.textColor; font.pixelSize: 16; width: Math.min(implicitWidth, 320); elide: Text.ElideRight }
    }
}
