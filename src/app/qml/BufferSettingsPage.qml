import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Playback
import Telvar.Shell
import Telvar.Sources

// The buffer: learned by the app (with what it learned and a way to discard it) or fixed by
// the user with a slider and six quick choices.
Rectangle {
    id: page
    objectName: "bufferSettingsPage"
    required property PlaybackSettingsPages settings
    // The page's own state, from the store when it opens.
    property bool automatic: settings.bufferAutomatic
    property real fixedValue: settings.bufferFixedSeconds
    readonly property int rounded: Math.round(fixedValue)
    color: Theme.background
    focus: true
    Keys.onEscapePressed: (event) => { event.accepted = App.navigator.pop() }
    Keys.onBackPressed: (event) => { event.accepted = App.navigator.pop() }
    Component.onCompleted: {
        // Read once: later changes of the store do not move the page's own values.
        automatic = settings.bufferAutomatic
        fixedValue = settings.bufferFixedSeconds
        Qt.callLater(() => autoTune.control.forceActiveFocus())
    }

    function save() { page.settings.setBuffer(page.automatic, page.rounded) }

    PageHeader {
        id: header
        x: 16; y: 12
        title: L.bufferTitle
        onBack: App.navigator.pop()
    }

    ContentFocusScope {
        key: "puffer"
        focus: true
        anchors.fill: parent
        anchors.topMargin: header.y + header.height + 12
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.bottomMargin: 16
        ArrowNavigator {
            anchors.fill: parent
            controller: list
            Flickable {
                id: list
                anchors.fill: parent
                contentHeight: column.height
                clip: true
                Column {
                    id: column
                    width: list.width
                    spacing: 10
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L.bufferExplanation
                        color: Theme.textQuiet; font.pixelSize: 14
                    }
                    SwitchTile {
                        id: autoTune
                        objectName: "bufferAuto"
                        width: parent.width
                        title: L.bufferAutoTune
                        subtitle: L.bufferAutoTuneText
                        checked: page.automatic
                        onToggledTo: (on) => { page.automatic = on; page.save() }
                    }
                    // Automatic: what was learned, and a way to forget it.
                    Rectangle {
                        objectName: "bufferLearnedCard"
                        visible: page.automatic
                        width: parent.width
                        height: learned.height + 28
                        radius: 14
                        color: Theme.surfaceContainerHigh
                        border.width: 1; border.color: Theme.cardOutline
                        Column {
                            id: learned
                            x: 14; y: 14
                            width: parent.width - 28
                            spacing: 8
                            Text {
                                text: L.bufferLearned
                                color: Theme.textColor; font.pixelSize: 16; font.weight: 600
                            }
                            Repeater {
                                model: [
                                    { name: "bufferLearnedLive", label: L.bufferTv, value: page.settings.learnedLiveText },
                                    { name: "bufferLearnedVod", label: L.bufferFilmsSeries, value: page.settings.learnedVodText }
                                ]
                                delegate: Item {
                                    required property var modelData
                                    width: learned.width
                                    height: 24
                                    Text {
                                        anchors.left: parent.left
                                        text: modelData.label
                                        color: Theme.textColor; font.pixelSize: 14
                                    }
                                    Text {
                                        objectName: modelData.name
                                        anchors.right: parent.right
                                        text: modelData.value
                                        color: Theme.textColor; font.pixelSize: 14; font.weight: 700
                                    }
                                }
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: L.bufferChangeNote
                                color: Theme.textFaint; font.pixelSize: 12
                            }
                            SettingsTile {
                                id: discard
                                objectName: "bufferDiscard"
                                width: parent.width
                                icon: "↺"
                                title: L.bufferDiscardLearned
                                onActivated: page.settings.resetLearnedBuffers()
                            }
                        }
                    }
                    // Fixed: the reserve, what it means, a slider and six quick choices.
                    Column {
                        visible: !page.automatic
                        width: parent.width
                        spacing: 8
                        Text {
                            objectName: "bufferReserve"
                            text: L.bufferReserve(page.rounded)
                            color: Theme.textColor; font.pixelSize: 17; font.weight: 600
                        }
                        Text {
                            objectName: "bufferVerdict"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: page.settings.bufferVerdictFor(page.rounded)
                            color: Theme.textQuiet; font.pixelSize: 13
                        }
                        TvFocusable {
                            id: sliderFrame
                            width: parent.width
                            height: sliderRow.height + 2 * inset
                            borderRadius: 12
                            scrollIntoView: true
                            padding: 4
                            Row {
                                id: sliderRow
                                spacing: 12
                                Slider {
                                    id: slider
                                    objectName: "bufferSlider"
                                    focus: true
                                    width: sliderFrame.width - 2 * sliderFrame.inset - sliderLabel.width - 12
                                    from: 4; to: 60; stepSize: 1
                                    snapMode: Slider.SnapAlways
                                    value: Math.max(4, Math.min(60, page.fixedValue))
                                    onMoved: {
                                        page.fixedValue = value
                                        // Keys move it without a press: each step is a release.
                                        if (!pressed)
                                            page.save()
                                    }
                                    onPressedChanged: if (!pressed) page.save()
                                }
                                Text {
                                    id: sliderLabel
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L.bufferSecondsValue(page.rounded)
                                    color: Theme.textColor; font.pixelSize: 14
                                }
                            }
                        }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: [5, 10, 20, 30, 45, 60]
                                delegate: TvFocusable {
                                    id: chipFrame
                                    required property int modelData
                                    borderRadius: 18
                                    padding: 0
                                    scrollIntoView: true
                                    AbstractButton {
                                        objectName: "bufferChip-" + chipFrame.modelData
                                        focus: true
                                        width: chipText.implicitWidth + 28; height: 36
                                        checkable: false
                                        readonly property bool chosen: page.rounded === chipFrame.modelData
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.checked: chosen
                                        contentItem: Text {
                                            id: chipText
                                            text: chipFrame.modelData + " s"
                                            color: parent.chosen ? Theme.onPrimary : Theme.textColor
                                            font.pixelSize: 14
                                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                                        }
                                        background: Rectangle {
                                            radius: 18
                                            color: parent.chosen ? Theme.primary : Theme.cardBackground
                                            border.width: 1; border.color: Theme.cardOutline
                                        }
                                        onClicked: { page.fixedValue = chipFrame.modelData; page.save() }
                                        Keys.onPressed: (event) => {
                                            if (!event.isAutoRepeat && TvInput.isSelectKey(event.key, event.modifiers)) {
                                                event.accepted = true
                                                clicked()
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
