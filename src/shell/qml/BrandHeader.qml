import QtQuick
import Telvar.Shell

// The brand at the top of the rail: the settings' display logo, else the brand logo, else the
// display name. A display logo that fails to load gives way to the name; a brand logo that
// fails leaves nothing.
Item {
    id: header
    property ShellBrand brand
    readonly property bool useDisplayLogo: brand.displayLogoUrl.length > 0
    readonly property bool pictureShown: (useDisplayLogo && displayLogo.status !== Image.Error)
                                         || (!useDisplayLogo && brand.brandHasLogo && brandLogo.status !== Image.Error)
    readonly property bool nameShown: (useDisplayLogo && displayLogo.status === Image.Error)
                                      || (!useDisplayLogo && !brand.brandHasLogo)
    implicitHeight: pictureShown ? 40 + 12 + 8 : (nameShown ? nameLabel.implicitHeight : 0)
    height: implicitHeight

    SizedImage {
        id: displayLogo
        objectName: "displayLogo"
        visible: header.useDisplayLogo && status !== Image.Error
        x: 12; y: 12; width: parent.width - 24; height: 40
        url: header.useDisplayLogo ? header.brand.displayLogoUrl : ""
        cacheWidth: 160
    }
    SizedImage {
        id: brandLogo
        objectName: "brandLogo"
        visible: !header.useDisplayLogo && header.brand.brandHasLogo && status !== Image.Error
        x: 12; y: 12; width: parent.width - 24; height: 40
        url: !header.useDisplayLogo && header.brand.brandHasLogo ? "qrc:/assets/brand/logo.png" : ""
        cacheWidth: 320
    }
    Text {
        id: nameLabel
        objectName: "brandName"
        visible: header.nameShown
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: header.brand.appDisplayName
        color: Theme.textColor
        elide: Text.ElideRight; maximumLineCount: 1
        font.pixelSize: 19; font.weight: 800
        font.family: header.brand.brandFont.length > 0 ? header.brand.brandFont : Qt.application.font.family
        font.letterSpacing: header.brand.handFont ? 1 : 3
        leftPadding: 8; rightPadding: 8; topPadding: 12; bottomPadding: 8
    }
}
