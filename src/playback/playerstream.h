#pragma once
// What the player controller's parts (error filter, status probe, track model) read of the
// stream it plays. The controller implements it; the parts never change the engine.

#include <QString>

#include <cmath>
#include <optional>

class PlayerStream
{
public:
    // An engine property as text, trimmed; none when the engine has no value. Throws
    // PlayerStateError before init() or after dispose().
    virtual std::optional<QString> readProperty(const QString &name) const = 0;
    // Whether an engine exists (created and not yet disposed).
    virtual bool isInitialized() const = 0;
    // Whether that engine is libmpv (the only one whose figures the probe can read).
    virtual bool isLibmpvEngine() const = 0;
    virtual bool isFileLoaded() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isBuffering() const = 0;
    // Whether the loaded stream has a picture, a real sound track or a duration.
    virtual bool hasMediaContent() const = 0;

protected:
    ~PlayerStream() = default;
};

// A property's text as a number; none when it is missing or not one.
inline std::optional<double> propertyDouble(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const double d = s->toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

inline std::optional<qint64> propertyInt(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    bool ok = false;
    const qint64 n = s->toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

inline std::optional<int> asInt(const std::optional<qint64> &v)
{
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}
