#pragma once
// The picture of one PlayerController in Qt Quick: a framebuffer item that renders the
// controller's libmpv core through the render API (OpenGL). The render context is made
// lazily on Qt's render thread once GL is current there and freed on that thread before
// the core goes; libmpv's update callback only queues the item's update(). Several items
// may show one controller in turn (a preview that becomes the full-screen picture): the one
// given the controller last takes the core's render context over, and the engine's video
// output moves onto it without the stream being opened again. The scene graph must use
// OpenGL (QQuickWindow::setGraphicsApi before the first window).

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

#include "playback/playercontroller.h"
struct MpvCore;

// Lives on the main thread; the render context's update callback posts to it, and it
// outlives the context, so a callback never reaches a destroyed item.
class MpvUpdateRelay : public QObject
{
    Q_OBJECT
public:
    QPointer<QQuickItem> item;
    Q_INVOKABLE void requestUpdate();
    Q_INVOKABLE void contextReady();
    Q_INVOKABLE void contextLost();
Q_SIGNALS:
    void renderContextCreated();
    void renderContextLost();
};

class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hasRenderContext READ hasRenderContext NOTIFY hasRenderContextChanged)
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    PlayerController *controller() const { return m_controller; }
    void setController(PlayerController *controller);
    bool hasRenderContext() const { return m_hasContext; }

    Renderer *createRenderer() const override;

    // Read by the renderer while the main thread waits in the scene graph's sync step.
    std::shared_ptr<MpvCore> coreForRenderer() const;
    std::shared_ptr<MpvUpdateRelay> relay() const { return m_relay; }
    QSize fixedTextureSize() const;
    std::uint64_t renderClaim() const { return m_claim; }

Q_SIGNALS:
    void controllerChanged();
    void hasRenderContextChanged();

private:
    // Moves the controller's engine to no output when the core's render context is held by
    // this item (ownContext) or by another one.
    void releaseOutput(PlayerController *controller, bool ownContext);
    void onContextReady();
    void onBackgroundChanged();

    QPointer<PlayerController> m_controller;
    std::shared_ptr<MpvUpdateRelay> m_relay;
    QMetaObject::Connection m_initConn;
    bool m_hasContext = false;
    std::uint64_t m_claim = 0;
};
