#pragma once
// The VPN engine: the platform component that opens an OpenVPN tunnel from a configuration
// text and the service credentials. Only TV boxes have one; the desktop platforms answer
// that there is none, and the VPN service then stops every connect attempt at its first step.

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

class VpnEngine
{
public:
    virtual ~VpnEngine() = default;
    // True when the system has granted the VPN permission; false when it has not (the
    // system then shows its own prompt). A failed future: the permission cannot be queried.
    virtual QFuture<bool> requestPermission() = 0;
    // Completes when the engine has taken the request; a failed future: this attempt failed.
    virtual QFuture<void> connect(const QString &configuration, const QString &name,
                                  const std::optional<QString> &user, const std::optional<QString> &password) = 0;
    // Not awaited.
    virtual void disconnect() = 0;
};

// The engine of this platform; none on Linux and Windows.
std::unique_ptr<VpnEngine> makeVpnEngine();

} // namespace platform
