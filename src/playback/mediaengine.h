#pragma once
// The seam between a PlayerController and the media engine behind it. The real engine is
// libmpv (MpvEngine); tests drive the controller's timing rules with a scripted engine.
// Property and option names are libmpv's. Every call is made on the thread that owns the
// engine object (the main thread); events arrive there as signals.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

struct MpvCore;

class MediaEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaEngine() override = default;

    // Creates the engine with the given creation options (in order) and requests log
    // messages at `logLevel`. Returns false with `error` set when the engine cannot be made.
    virtual bool create(const QList<QPair<QString, QString>> &options, const QString &logLevel,
                        QString *error) = 0;
    virtual bool isCreated() const = 0;

    // Writes one property. A QStringList value is written as a list (header fields), any
    // other value as text.
    virtual bool setProperty(const QString &name, const QVariant &value, QString *error = nullptr) = 0;
    // Reads one property as text; nullopt when it cannot be read.
    virtual std::optional<QString> property(const QString &name) const = 0;
    // Reads one property as a structured value (lists and maps); invalid when unreadable.
    virtual QVariant node(const QString &name) const = 0;
    virtual bool command(const QStringList &args, QString *error = nullptr) = 0;
    // Changes of this property arrive as propertyChanged.
    virtual bool observe(const QString &name, QString *error = nullptr) = 0;

    // Whether this engine is libmpv (the readers of stream details answer only then).
    virtual bool isLibmpv() const = 0;
    // The libmpv core for the video item's render context; null for other engines.
    virtual std::shared_ptr<MpvCore> mpvCore() const { return {}; }

    // Releases the engine. No signal arrives afterwards.
    virtual void destroy() = 0;

Q_SIGNALS:
    // An observed property changed; an unavailable value arrives as an invalid QVariant.
    void propertyChanged(const QString &name, const QVariant &value);
    // One engine log message: module ("prefix"), level and text without the line break.
    void logMessage(const QString &prefix, const QString &level, const QString &text);
    // Engine life of a file: "start-file", "file-loaded", "end-file", "idle".
    void fileEvent(const QString &event);
};
