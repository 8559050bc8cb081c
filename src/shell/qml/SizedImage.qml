import QtQuick

// A poster, logo or cover in a box, decoded at `cacheWidth` pixels wide when given (never
// wider than the picture itself). Nothing shows while it loads; when it fails, `errorView`.
// Pictures of http and https addresses come through the poster cache ("image://plakat/").
Item {
    id: root

    property url url
    property int fit: Image.PreserveAspectFit
    property int alignment: Qt.AlignCenter
    property int cacheWidth: 0
    property Component errorView: null
    readonly property alias status: picture.status
    readonly property alias paintedSize: picture.sourceSize

    implicitWidth: picture.implicitWidth
    implicitHeight: picture.implicitHeight

    Image {
        id: picture
        anchors.fill: parent
        source: {
            const address = root.url.toString();
            return /^https?:\/\//i.test(address) ? "image://plakat/" + encodeURIComponent(address) : root.url;
        }
        asynchronous: true
        fillMode: root.fit
        horizontalAlignment: root.alignment & (Qt.AlignLeft | Qt.AlignRight | Qt.AlignHCenter)
        verticalAlignment: root.alignment & (Qt.AlignTop | Qt.AlignBottom | Qt.AlignVCenter)
        smooth: true
        mipmap: false
        visible: status === Image.Ready
        // Height follows the aspect ratio; the reader does not enlarge past the source.
        sourceSize.width: root.cacheWidth > 0 ? root.cacheWidth : undefined
    }

    Loader {
        anchors.fill: parent
        active: picture.status === Image.Error && root.errorView !== null
        sourceComponent: root.errorView
    }
}
