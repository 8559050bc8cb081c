import QtQuick
import QtQuick.Controls
import Telvar.App
import Telvar.L10n
import Telvar.Shell
import Telvar.Sources

// The update's dialogs over whatever page shows: the offer with its changelog, the download's
// progress, the error after a failed install, and the mandatory dialog that cannot be left.
// Which one shows is the flow's to say; every key stays inside the dialog while it shows.
Item {
    id: dialogs
    objectName: "updateDialogs"
    required property var flow
    readonly property var updater: flow.updater
    readonly property bool anyShown: flow.dialog !== "" || flow.mandatoryShown
    // The focus goes back to the page once the last dialog has gone.
    signal allClosed()
    anchors.fill: parent
    visible: anyShown
    z: 50

    function focusCurrent() {
        if (flow.mandatoryShown)
            mandatoryDialog.forceActiveFocus()
        else if (flow.dialog === "offer")
            (dialogs.updater.installsUpdates ? installButton.control : laterButton.control).forceActiveFocus()
        else if (flow.dialog === "progress")
            progressDialog.forceActiveFocus()
        else if (flow.dialog === "error")
            understoodButton.control.forceActiveFocus()
    }
    Connections {
        target: dialogs.flow
        function onDialogChanged() {
            if (dialogs.anyShown)
                Qt.callLater(dialogs.focusCurrent)
            else
                dialogs.allClosed()
        }
    }

    Rectangle { anchors.fill: parent; color: "#99000000" }
    // A tap beside a dialog closes none of them.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    component Card: Rectangle {
        default property alias content: column.data
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 48)
        height: Math.min(column.implicitHeight + 48, parent.height - 48)
        radius: 16
        color: Theme.cardBackground
        border.color: Theme.cardOutline
        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: column.implicitHeight
            clip: true
            Column { id: column; width: parent.width; spacing: 0 }
        }
    }

    // The offer: "Later" or "Install now"; Back closes it without an answer.
    FocusScope {
        id: offerDialog
        objectName: "updateOfferDialog"
        anchors.fill: parent
        visible: dialogs.flow.dialog === "offer"
        Keys.onEscapePressed: (event) => { event.accepted = true; dialogs.flow.dismissOffer() }
        Keys.onBackPressed: (event) => { event.accepted = true; dialogs.flow.dismissOffer() }
        Keys.onPressed: (event) => { if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
            event.accepted = true
            if (dialogs.updater.installsUpdates)
                (laterButton.control.activeFocus ? installButton.control : laterButton.control).forceActiveFocus()
        } }
        Card {
            Text {
                objectName: "updateOfferTitle"
                width: parent.width
                text: L.updateToVersion(dialogs.flow.shownVersion)
                color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            Row {
                visible: dialogs.flow.shownBeta
                spacing: 6
                Text { text: "⚗"; font.pixelSize: 18; color: Theme.textColor }
                Text {
                    objectName: "updateOfferBeta"
                    text: L.testVersionNotReleased
                    color: Theme.textColor; font.pixelSize: 14
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Item { width: 1; height: 10; visible: dialogs.flow.shownBeta }
            ScrollShadow {
                objectName: "updateOfferChangelog"
                width: parent.width
                maxHeight: 260
                text: dialogs.flow.shownChangelog !== "" ? dialogs.flow.shownChangelog : L.newVersionAvailable
            }
            Item { width: 1; height: 12; visible: !dialogs.updater.installsUpdates }
            Text {
                objectName: "updatePackageManagerNote"
                visible: !dialogs.updater.installsUpdates
                width: parent.width
                wrapMode: Text.Wrap
                text: L.updatesFromPackageManager
                color: Theme.textQuiet; font.pixelSize: 14
            }
            Item { width: 1; height: 16 }
            Row {
                anchors.right: parent.right
                spacing: 12
                LineButton {
                    id: laterButton
                    objectName: "updateLater"
                    text: dialogs.updater.installsUpdates ? L.later : L.understood
                    onActivated: dialogs.flow.answerOffer(false)
                }
                LineButton {
                    id: installButton
                    objectName: "updateInstallNow"
                    visible: dialogs.updater.installsUpdates
                    text: L.installNow
                    filled: true
                    onActivated: dialogs.flow.answerOffer(true)
                }
            }
        }
    }

    // The download: no way out while it runs; the flow closes it when it ends.
    FocusScope {
        id: progressDialog
        objectName: "updateProgressDialog"
        anchors.fill: parent
        visible: dialogs.flow.dialog === "progress"
        focus: visible
        Keys.onPressed: (event) => { event.accepted = true }
        Card {
            Text {
                width: parent.width
                text: L.downloadingUpdate
                color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            ProgressBar {
                objectName: "updateProgressBar"
                width: parent.width
                from: 0; to: 1
                indeterminate: dialogs.updater.progress === undefined || dialogs.updater.progress === null
                value: indeterminate ? 0 : dialogs.updater.progress
            }
        }
    }

    FocusScope {
        id: errorDialog
        objectName: "updateErrorDialog"
        anchors.fill: parent
        visible: dialogs.flow.dialog === "error"
        Keys.onEscapePressed: (event) => { event.accepted = true; dialogs.flow.closeError() }
        Keys.onBackPressed: (event) => { event.accepted = true; dialogs.flow.closeError() }
        Card {
            Text {
                width: parent.width
                text: L.updateNotInstalled
                color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "updateErrorText"
                width: parent.width
                text: dialogs.flow.errorText
                color: Theme.textColor; font.pixelSize: 15
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            LineButton {
                id: understoodButton
                objectName: "updateUnderstood"
                anchors.right: parent.right
                text: L.understood
                filled: true
                onActivated: dialogs.flow.closeError()
            }
        }
    }

    // The mandatory install: no buttons, no way back; it closes when the loop ends.
    FocusScope {
        id: mandatoryDialog
        objectName: "updateMandatoryDialog"
        anchors.fill: parent
        visible: dialogs.flow.mandatoryShown
        z: 1
        Keys.onPressed: (event) => {
            // The changelog may scroll; nothing else answers.
            if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down)
                event.accepted = true
        }
        Rectangle { anchors.fill: parent; color: "#99000000"; visible: dialogs.flow.dialog !== "" }
        Card {
            Text { text: "⟳"; font.pixelSize: 30; color: Theme.textColor }
            Text {
                objectName: "updateMandatoryTitle"
                width: parent.width
                text: L.mandatoryUpdateTo(dialogs.updater.offerVersion)
                color: Theme.textColor; font.pixelSize: 20; font.weight: 700
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 12 }
            ScrollShadow {
                width: parent.width
                maxHeight: 200
                text: dialogs.updater.offerChangelog !== "" ? dialogs.updater.offerChangelog : L.mandatoryUpdateRunning
            }
            Item { width: 1; height: 16 }
            ProgressBar {
                objectName: "updateMandatoryProgress"
                width: parent.width
                from: 0; to: 1
                indeterminate: dialogs.updater.progress === undefined || dialogs.updater.progress === null
                value: indeterminate ? 0 : dialogs.updater.progress
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "updateAttemptLine"
                width: parent.width
                text: dialogs.updater.attempt < 2 ? L.loadingInProgress : L.attemptNumber(dialogs.updater.attempt)
                color: Theme.textColor; font.pixelSize: 14
            }
            Item { width: 1; height: 10; visible: dialogs.updater.lastError !== "" }
            Text {
                objectName: "updateMandatoryError"
                visible: dialogs.updater.lastError !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: dialogs.updater.lastError
                color: Theme.error; font.pixelSize: 14
            }
            Item { width: 1; height: 6; visible: dialogs.updater.lastError !== "" }
            Text {
                visible: dialogs.updater.lastError !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: L.nextAttemptAutomatic
                color: Theme.textQuiet; font.pixelSize: 12
            }
        }
    }
}
