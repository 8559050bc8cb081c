import QtQuick
import Telvar.Shell

// A one-line strip over a playing picture; the text runs once from right to left.
Item {
    id: bar
    property alias active: model.active
    height: model.hasText ? 36 : 0
    clip: true
    enabled: false // clicks reach the picture below
    TickerBarModel {
        id: model
        onStopRun: run.stop()
        onRunPrepared: Qt.callLater(() => { if (model.hasText) { run.duration = model.durationMs; run.restart() } })
    }
    property real t: 0
    onWidthChanged: if (model.hasText) model.startRun(width)
    Connections { target: model; function onTextChanged() { if (model.hasText) model.startRun(bar.width) } }
    Component.onDestruction: model.unmount()
    Rectangle { anchors.fill: parent; color: Theme.alpha(Theme.black, 0.62); visible: model.hasText }
    Text {
        objectName: "tickerText"
        visible: model.hasText
        text: model.text
        x: bar.width - (model.textWidth + bar.width) * bar.t + 16
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.white; font.pixelSize: 19; font.weight: 600
    }
    NumberAnimation { id: run; target: bar; property: "t"; from: 0; to: 1
                      onFinished: model.runCompleted() }
}
