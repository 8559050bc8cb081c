import QtQuick
import QtQuick.Controls
import Telvar.App
import Qt5Compat.GraphicalEffects as Effects
import Telvar.L10n
import Telvar.Playback
import Telvar.Shell

// The first screen of every start: the intro video, or the brand's drawn animation, over the
// brand background. Any tap, a select/space/play-pause/escape key or Back ends it; the
// controller decides the course and hands over to the start route.
FocusScope {
    id: page
    objectName: "introPage"

    // Made by the root for this page; without one (no start-up around) the page hands over at once.
    property IntroController intro: App.createIntro(page)
    readonly property var brand: App.introLook()

    // Each layer's phase moves from 0 to 1 along its own cubic Bézier curve within its share
    // of the run.
    property real logoPhase: 0
    property real stroke1Phase: 0
    property real stroke2Phase: 0
    property real titlePhase: 0
    property real taglinePhase: 0
    property real shinePhase: 0
    property real zoomPhase: 0
    readonly property int runMs: page.intro ? page.intro.animationDurationMs : 4000

    // Waits until `begin` of the run, then moves `phase` of `target` to 1 by `end`.
    component Phase: SequentialAnimation {
        id: phaseRun
        property Item target
        property string phase
        property int runMs
        property real begin: 0
        property real end: 1
        property var curve
        PauseAnimation { duration: phaseRun.begin * phaseRun.runMs }
        NumberAnimation {
            target: phaseRun.target
            property: phaseRun.phase
            from: 0
            to: 1
            duration: (phaseRun.end - phaseRun.begin) * phaseRun.runMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: phaseRun.curve
        }
    }

    ParallelAnimation {
        id: run
        running: page.intro !== null && page.intro.animationRunning
        onFinished: page.intro.animationCompleted()
        Phase { target: page; runMs: page.runMs; phase: "logoPhase"; begin: 0.00; end: 0.25; curve: [0, 0, 0.58, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "stroke1Phase"; begin: 0.15; end: 0.55; curve: [0.645, 0.045, 0.355, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "stroke2Phase"; begin: 0.30; end: 0.55; curve: [0, 0, 0.58, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "titlePhase"; begin: 0.45; end: 0.75; curve: [0.215, 0.61, 0.355, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "taglinePhase"; begin: 0.55; end: 0.90; curve: [0.215, 0.61, 0.355, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "shinePhase"; begin: 0.70; end: 1.00; curve: [0.42, 0, 0.58, 1, 1, 1] }
        Phase { target: page; runMs: page.runMs; phase: "zoomPhase"; curve: [0.215, 0.61, 0.355, 1, 1, 1] }
    }

    Connections {
        target: page.intro
        function onFocusRequested() { splash.forceActiveFocus() }
    }

    Component.onCompleted: {
        if (intro)
            intro.start()
        else
            Qt.callLater(App.introFinished)
    }
    Component.onDestruction: if (intro) intro.dispose()
    StackView.onRemoved: if (intro) intro.dispose()

    // The intro covers the whole screen, the picture margin included.
    FullScreenArea {
        objectName: "introArea"
        anchors.fill: parent
        Item {
            id: layers
            Rectangle {
                anchors.fill: parent
                color: Theme.introGround
            }

            // A warm glow a little above the middle, fading to the page colour at the edges.
            Canvas {
                anchors.fill: parent
                property color inner: Theme.introGlow
                property color outer: Theme.introGround
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    const cx = width / 2
                    const cy = height / 2 * 0.8
                    const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.min(width, height) / 2 * 1.2)
                    glow.addColorStop(0, inner)
                    glow.addColorStop(1, outer)
                    ctx.fillStyle = glow
                    ctx.fillRect(0, 0, width, height)
                }
            }

            Image {
                objectName: "introBackground"
                anchors.fill: parent
                visible: page.brand.hasBackground
                source: page.brand.hasBackground ? "qrc:/assets/brand/bg.png" : ""
                fillMode: Image.PreserveAspectCrop
                scale: page.brand.zoomIntro ? 1.25 - 0.25 * page.zoomPhase : 1
            }

            Rectangle {
                anchors.fill: parent
                visible: page.brand.hasBackground && page.brand.usesDrawnLogo
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.alpha(Theme.introGround, 0.8) }
                    GradientStop { position: 1; color: Theme.alpha(Theme.introGround, 0.9) }
                }
            }

            Text {
                objectName: "introVersion"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                text: L.versionLabel(App.versionText)
                font.pixelSize: 13
                color: Theme.introVersion
            }

            Column {
                anchors.centerIn: parent
                visible: !page.brand.showsBackgroundOnly
                spacing: 0

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: page.brand.hasLogo ? 150 : 120
                    height: width
                    opacity: page.logoPhase
                    scale: page.brand.hasLogo ? 0.6 + 0.4 * page.logoPhase : 0.85 + 0.15 * page.logoPhase
                    Image {
                        anchors.fill: parent
                        visible: page.brand.hasLogo
                        source: page.brand.hasLogo ? "qrc:/assets/brand/logo.png" : ""
                        fillMode: Image.PreserveAspectFit
                    }
                    DrawnLogo {
                        objectName: "introDrawnLogo"
                        anchors.fill: parent
                        visible: !page.brand.hasLogo
                        size: 120
                        stroke1: page.stroke1Phase
                        stroke2: page.stroke2Phase
                    }
                }

                Item { width: 1; height: 28 }

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: title.implicitWidth
                    height: title.implicitHeight
                    opacity: page.titlePhase
                    transform: Translate { y: (1 - page.titlePhase) * 24 }
                    Text {
                        id: title
                        objectName: "introTitle"
                        visible: false
                        text: page.brand.appName
                        font.family: page.brand.fontFamily
                        font.pixelSize: 52
                        font.weight: 700
                        font.letterSpacing: page.brand.fontFamily === "hand" ? 1 : 6
                        color: Theme.introTitle
                    }
                    // The shine band runs across the title; its colours are multiplied with the text's.
                    Effects.LinearGradient {
                        anchors.fill: parent
                        source: title
                        start: Qt.point((3 * page.shinePhase - 0.5) / 2 * width, 0)
                        end: Qt.point((3 * page.shinePhase + 0.5) / 2 * width, 0)
                        gradient: Gradient {
                            GradientStop { position: 0; color: Theme.introShineEdge }
                            GradientStop { position: 0.5; color: Theme.introShineMid }
                            GradientStop { position: 1; color: Theme.introShineEdge }
                        }
                    }
                }

                Text {
                    objectName: "introTagline"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.brand.tagline
                    font.pixelSize: 15
                    font.weight: 300
                    font.letterSpacing: page.taglinePhase * 6 + 2
                    color: Theme.introTagline
                    opacity: page.taglinePhase
                }
            }

            Loader {
                objectName: "introVideoLayer"
                anchors.fill: parent
                active: page.intro !== null && page.intro.videoShown
                // The film alone: the intro has no playback controls.
                sourceComponent: VideoView {
                    controller: page.intro ? page.intro.videoPlayer : null
                    subtitlesInView: false
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: if (page.intro) page.intro.skip()
    }

    Item {
        id: splash
        objectName: "splash"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (!page.intro)
                return
            if (event.key === Qt.Key_Back) {
                page.intro.skip()
                event.accepted = true
                return
            }
            event.accepted = page.intro.keyPressed(event.key)
        }
    }
}
