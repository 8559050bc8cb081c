#pragma once
// The libmpv engine behind a PlayerController. Each instance owns one mpv core; its events
// are drained on a thread of its own (woken by libmpv's wakeup callback) and reach the
// owner as queued signals, so the main thread never waits on the engine's event queue.

#include "playback/mediaengine.h"

#include <memory>

#include <cstdint>
#include <mutex>

struct mpv_handle;
struct mpv_render_context;
class QThread;
class MpvEventPump;

// The libmpv core, shared by the engine and the video item's render context: the render
// context has to be freed (on the render thread) before the core goes, so whoever lets go
// last destroys it.
struct MpvCore
{
    explicit MpvCore(mpv_handle *h) : handle(h) {}
    ~MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;
    mpv_handle *handle = nullptr;

    // libmpv allows one render context per core. It belongs to the video item that was given
    // the player last (the highest `renderClaim`) and moves to it on that item's render
    // thread, so a picture that moves to another item (the preview becoming the full-screen
    // player) never waits for a hidden item that no longer draws. Used by render threads
    // only, under the lock.
    std::mutex renderLock;
    mpv_render_context *renderContext = nullptr;
    const void *renderOwner = nullptr;
    void *renderOwnerRelay = nullptr;
    void *renderGl = nullptr;
    std::uint64_t renderClaim = 0;
};

class MpvEngine : public MediaEngine
{
    Q_OBJECT
public:
    explicit MpvEngine(QObject *parent = nullptr);
    ~MpvEngine() override;

    bool create(const QList<QPair<QString, QString>> &options, const QString &logLevel,
                QString *error) override;
    bool isCreated() const override { return m_core != nullptr; }
    bool setProperty(const QString &name, const QVariant &value, QString *error = nullptr) override;
    std::optional<QString> property(const QString &name) const override;
    QVariant node(const QString &name) const override;
    bool command(const QStringList &args, QString *error = nullptr) override;
    bool observe(const QString &name, QString *error = nullptr) override;
    bool isLibmpv() const override { return true; }
    std::shared_ptr<MpvCore> mpvCore() const override { return m_core; }
    void destroy() override;

private:
    friend class MpvEventPump;
    std::shared_ptr<MpvCore> m_core;
    QThread *m_thread = nullptr;
    MpvEventPump *m_pump = nullptr;
};
