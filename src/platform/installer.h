#pragma once
// How this system takes a new version of Telvar. On Windows the updater downloads the setup
// program, checks its code signature here and starts it; on Linux the system's package
// manager installs Telvar, so the layer says so and starts nothing.

#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class InstallerLauncher
{
public:
    virtual ~InstallerLauncher() = default;

    // Whether Telvar installs its own updates here by starting a downloaded setup program.
    // False where the system's package manager brings them (Linux).
    virtual bool installsUpdates() const = 0;
    // Whether the file carries a valid code signature of `signer` (on Windows its Authenticode
    // signature, chained to a trusted root, whose signing certificate names the maker). False
    // with the reason in `error` otherwise, and always where the platform starts no installer.
    // Safe to call from any thread.
    virtual bool verifySignature(const QString &path, const QString &signer, QString *error) const = 0;
    // Starts `program` with `arguments`, detached: no standard input or output, and it goes on
    // running when Telvar ends. False with the reason in `error`.
    virtual bool startDetached(const QString &program, const QStringList &arguments, QString *error) = 0;
    // Ends Telvar with this exit code, through the ordinary teardown so the stores are written.
    virtual void endApplication(int exitCode) = 0;
};

// The launcher of this platform.
std::unique_ptr<InstallerLauncher> makeInstallerLauncher();

// The user's temporary folder.
QString temporaryFolder();

} // namespace platform
