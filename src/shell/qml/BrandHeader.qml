import QtQuick
import Telvar.Shell

// The brand at the top of the rail: the settings' display logo, else the brand logo, else the
// display name. A display logo that fails to load gives way to the name; a brand logo that
// fails leaves nothing.
Item {
    id: header
    property MainShellState state
    readonly property bool useDisplayLogo: state.displayLogoUrl.length > 0
    readonly property bool pictureShown: (useDisplayLogo && displayLogo.status !== Image.Error)
                                         || (!useDisplayLogo && state.brandHasLogo && brandLogo.status !== Image.Error)
    readonly property bool nameShown: (useDisplayLogo && displayLogo.status === Image.Error)
                                      || (!useDisplayLogo && !state.brandHasLogo)
    implicitHeight: pictureShown ? 40 + 12 + 8 : (nameShown ? nameLabel.implicitHeight : 0)
    height: implicitHeight

    SizedImage {
        id: displayLogo
        objectName: "displayLogo"
        visible: header.useDisplayLogo && status !== Image.Error
        x: 12; y: 12; width: parent.width - 24; height: 40
        url: header.useDisplayLogo ? header.state.displayLogoUrl : ""
        cacheWidth: 160
    }
    SizedImage {
        id: brandLogo
        objectName: "brandLogo"
        visible: !header.useDisplayLogo && header.state.brandHasLogo && status !== Image.Error
        x: 12; y: 12; width: parent.width - 24; height: 40
        url: !header.useDisplayLogo && header.state.brandHasLogo ? "qrc:/assets/brand/logo.png" : ""
        cacheWidth: 320
    }
    Text {
        id: nameLabel
        objectName: "brandName"
        visible: header.nameShown
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: header.state.appDisplayName
        color: Theme.textColor
        elide: Text.ElideRight; maximumLineCount: 1
        font.pixelSize: 19; font.weight: 800
        font.family: header.state.brandFont.length > 0 ? header.state.brandFont : Qt.application.font.family
        font.letterSpacing: header.state.handFont ? 1 : 3
        leftPadding: 8; rightPadding: 8; topPadding: 12; bottomPadding: 8
    }
}
