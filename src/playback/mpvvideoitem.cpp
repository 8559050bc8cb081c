#include "playback/mpvvideoitem.h"

#include "playback/mpvengine.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <atomic>

#include "playback/mpvlibrary.h"

void MpvUpdateRelay::requestUpdate()
{
    if (item)
        item->update();
}

void MpvUpdateRelay::contextReady()
{
    Q_EMIT renderContextCreated();
}

void MpvUpdateRelay::contextLost()
{
    Q_EMIT renderContextLost();
}

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    return gl ? reinterpret_cast<void *>(gl->getProcAddress(QByteArray(name))) : nullptr;
}

void onMpvUpdate(void *ctx)
{
    // Called from a libmpv thread: never call libmpv here, only queue the repaint.
    QMetaObject::invokeMethod(static_cast<MpvUpdateRelay *>(ctx), "requestUpdate", Qt::QueuedConnection);
}

class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    ~MpvRenderer() override { release(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_relay = video->relay();
        m_fixedSize = video->fixedTextureSize();
        m_claim = video->renderClaim();
        auto core = video->coreForRenderer();
        if (core != m_core) {
            release();
            m_core = std::move(core);
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        return new QOpenGLFramebufferObject(m_fixedSize.isValid() ? m_fixedSize : size, format);
    }

    void render() override
    {
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (m_core) {
            std::lock_guard lock(m_core->renderLock);
            if (ensureContext()) {
                mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
                int flipY = 0;
                int block = 0;
                mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                             {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                             {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                             {MPV_RENDER_PARAM_INVALID, nullptr}};
                MpvLibrary::get()->renderContextRender(m_core->renderContext, params);
                return;
            }
            // Another item still holds the picture (it is going, or was given the player
            // later): look again at the next frame.
            if (m_relay && m_core->renderContext)
                QMetaObject::invokeMethod(m_relay.get(), "requestUpdate", Qt::QueuedConnection);
        }
        QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    // Called with the core's render lock held. True when this renderer holds the core's
    // render context (made here, or taken from the item that had the player before).
    bool ensureContext()
    {
        if (m_core->renderOwner == this)
            return true;
        QOpenGLContext *gl = QOpenGLContext::currentContext();
        if (!m_relay || !gl)
            return false;
        if (m_core->renderContext) {
            // Only the item given the player later takes the picture from another.
            if (m_claim < m_core->renderClaim)
                return false;
            // The other item's context can only be freed where its GL objects live.
            if (!QOpenGLContext::areSharing(gl, static_cast<QOpenGLContext *>(m_core->renderGl)))
                return false;
            freeCoreContext();
        }
        mpv_opengl_init_params glInit{&procAddress, nullptr};
        char api[] = MPV_RENDER_API_TYPE_OPENGL;
        // No advanced control: with it the decoder and the video output wait on this thread
        // (direct rendering, hardware-decoder set-up), but Qt's render thread in turn waits
        // on the GUI thread, which makes blocking libmpv calls - a cycle that froze the core
        // for good. Without it libmpv's waits on the render side end after a timeout.
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context *ctx = nullptr;
        if (MpvLibrary::get()->renderContextCreate(&ctx, m_core->handle, params) < 0)
            return false;
        MpvLibrary::get()->renderContextSetUpdateCallback(ctx, &onMpvUpdate, m_relay.get());
        m_core->renderContext = ctx;
        m_core->renderOwner = this;
        m_core->renderOwnerRelay = m_relay.get();
        m_core->renderGl = gl;
        m_core->renderClaim = m_claim;
        // The engine's video output was dropped with the old context; the item attaches it
        // to this one.
        QMetaObject::invokeMethod(m_relay.get(), "contextReady", Qt::QueuedConnection);
        return true;
    }

    // Frees the core's render context, whoever holds it, and tells its item.
    void freeCoreContext()
    {
        MpvLibrary::get()->renderContextSetUpdateCallback(m_core->renderContext, nullptr, nullptr);
        MpvLibrary::get()->renderContextFree(m_core->renderContext);
        if (m_core->renderOwner != this)
            QMetaObject::invokeMethod(static_cast<MpvUpdateRelay *>(m_core->renderOwnerRelay), "contextLost",
                                      Qt::QueuedConnection);
        m_core->renderContext = nullptr;
        m_core->renderOwner = nullptr;
        m_core->renderOwnerRelay = nullptr;
        m_core->renderGl = nullptr;
    }

    void release()
    {
        if (m_core) {
            std::lock_guard lock(m_core->renderLock);
            if (m_core->renderOwner == this)
                freeCoreContext();
        }
        // The core may end here, after its render context.
        m_core.reset();
    }

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvUpdateRelay> m_relay;
    QSize m_fixedSize;
    std::uint64_t m_claim = 0;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent),
      m_relay(new MpvUpdateRelay, [](MpvUpdateRelay *r) { r->deleteLater(); })
{
    m_relay->item = this;
    connect(m_relay.get(), &MpvUpdateRelay::renderContextCreated, this, &MpvVideoItem::onContextReady);
    connect(m_relay.get(), &MpvUpdateRelay::renderContextLost, this, [this] {
        m_hasContext = false;
        Q_EMIT hasRenderContextChanged();
    });
    // libmpv draws the picture letter-boxed into the whole texture.
    setMirrorVertically(false);
}

MpvVideoItem::~MpvVideoItem()
{
    releaseOutput(m_controller, true);
    m_relay->item = nullptr;
}

void MpvVideoItem::releaseOutput(PlayerController *controller, bool ownContext)
{
    // Freeing a render context under a running output would stop the stream's video for
    // good; the engine moves to no output first, so another item can take the picture on.
    const std::shared_ptr<MpvCore> core = controller ? controller->mpvCore() : nullptr;
    if (!core)
        return;
    bool release = false;
    {
        std::lock_guard lock(core->renderLock);
        const bool ours = core->renderOwnerRelay == m_relay.get();
        release = core->renderContext && ours == ownContext;
    }
    if (!release)
        return;
    try {
        controller->detachVideoOutput();
    } catch (...) {
    }
}

void MpvVideoItem::setController(PlayerController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
        releaseOutput(m_controller, true);
    }
    m_controller = controller;
    if (m_controller) {
        connect(m_controller, &PlayerController::initializedChanged, this, &QQuickItem::update);
        connect(&m_controller->environment().registry(), &PlayerRegistry::appInBackgroundChanged, this,
                &MpvVideoItem::onBackgroundChanged, Qt::UniqueConnection);
        setTextureFollowsItemSize(!fixedTextureSize().isValid());
        // The item given the player last draws it.
        static std::atomic<std::uint64_t> claims{0};
        m_claim = ++claims;
        // Another item draws this player: its output is let go here, on the main thread,
        // before this item's renderer takes the render context over.
        releaseOutput(m_controller, false);
    }
    m_hasContext = false;
    Q_EMIT hasRenderContextChanged();
    Q_EMIT controllerChanged();
    update();
}

QSize MpvVideoItem::fixedTextureSize() const
{
    if (!m_controller || !m_controller->options().width || !m_controller->options().height)
        return {};
    return QSize(*m_controller->options().width, *m_controller->options().height);
}

std::shared_ptr<MpvCore> MpvVideoItem::coreForRenderer() const
{
    return m_controller ? m_controller->mpvCore() : nullptr;
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvRenderer;
}

void MpvVideoItem::onContextReady()
{
    m_hasContext = true;
    Q_EMIT hasRenderContextChanged();
    // Only now can the engine's video output start; a stream opened before the picture
    // existed moves onto it.
    if (m_controller && m_controller->isInitialized()) {
        try {
            m_controller->attachVideoOutput();
        } catch (...) {
        }
    }
}

void MpvVideoItem::onBackgroundChanged()
{
    // The picture's player pauses when the application goes to the background, and is not
    // resumed on return.
    if (!m_controller || !m_controller->environment().registry().appInBackground())
        return;
    try {
        if (m_controller->isPlaying())
            m_controller->pause();
    } catch (...) {
    }
}
