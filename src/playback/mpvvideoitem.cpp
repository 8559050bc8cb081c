#include "playback/mpvvideoitem.h"

#include "playback/mpvengine.h"
#include "playback/playercontroller.h"
#include "playback/playerregistry.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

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
    ~MpvRenderer() override { freeContext(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_relay = video->relay();
        m_fixedSize = video->fixedTextureSize();
        auto core = video->coreForRenderer();
        if (core != m_core) {
            freeContext();
            m_core = std::move(core);
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        ensureContext();
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        return new QOpenGLFramebufferObject(m_fixedSize.isValid() ? m_fixedSize : size, format);
    }

    void render() override
    {
        ensureContext();
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (!m_ctx) {
            QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        int block = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        MpvLibrary::get()->renderContextRender(m_ctx, params);
    }

private:
    void ensureContext()
    {
        if (m_ctx || !m_core || !m_relay || !QOpenGLContext::currentContext())
            return;
        mpv_opengl_init_params gl{&procAddress, nullptr};
        char api[] = MPV_RENDER_API_TYPE_OPENGL;
        // No advanced control: with it the decoder and the video output wait on this thread
        // (direct rendering, hardware-decoder set-up), but Qt's render thread in turn waits
        // on the GUI thread, which makes blocking libmpv calls - a cycle that froze the core
        // for good. Without it libmpv's waits on the render side end after a timeout.
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (MpvLibrary::get()->renderContextCreate(&m_ctx, m_core->handle, params) < 0) {
            m_ctx = nullptr;
            return;
        }
        MpvLibrary::get()->renderContextSetUpdateCallback(m_ctx, &onMpvUpdate, m_relay.get());
        QMetaObject::invokeMethod(m_relay.get(), "contextReady", Qt::QueuedConnection);
    }

    void freeContext()
    {
        if (m_ctx) {
            MpvLibrary::get()->renderContextSetUpdateCallback(m_ctx, nullptr, nullptr);
            MpvLibrary::get()->renderContextFree(m_ctx);
            m_ctx = nullptr;
        }
        // The core may end here, after its render context.
        m_core.reset();
    }

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<MpvUpdateRelay> m_relay;
    mpv_render_context *m_ctx = nullptr;
    QSize m_fixedSize;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent),
      m_relay(new MpvUpdateRelay, [](MpvUpdateRelay *r) { r->deleteLater(); })
{
    m_relay->item = this;
    connect(m_relay.get(), &MpvUpdateRelay::renderContextCreated, this, &MpvVideoItem::onContextReady);
    // libmpv draws the picture letter-boxed into the whole texture.
    setMirrorVertically(false);
}

MpvVideoItem::~MpvVideoItem()
{
    m_relay->item = nullptr;
}

void MpvVideoItem::setController(PlayerController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (m_controller) {
        connect(m_controller, &PlayerController::initializedChanged, this, &QQuickItem::update);
        connect(m_controller->environment().effectiveRegistry(), &PlayerRegistry::appInBackgroundChanged, this,
                &MpvVideoItem::onBackgroundChanged, Qt::UniqueConnection);
        setTextureFollowsItemSize(!fixedTextureSize().isValid());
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
    if (!m_controller || !m_controller->environment().effectiveRegistry()->appInBackground())
        return;
    try {
        if (m_controller->isPlaying())
            m_controller->pause();
    } catch (...) {
    }
}
