#include "platform/installer.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

namespace {

// Telvar comes to Linux machines as a package: its updates come from the package manager,
// and a downloaded setup program is never started.
class PackageManagedLauncher : public InstallerLauncher
{
public:
    bool installsUpdates() const override { return false; }
    bool verifySignature(const QString &, const QString &, QString *error) const override
    {
        if (error)
            *error = QStringLiteral("Updates kommen aus der Paketverwaltung");
        return false;
    }
    bool startDetached(const QString &, const QStringList &, QString *error) override
    {
        if (error)
            *error = QStringLiteral("Updates kommen aus der Paketverwaltung");
        return false;
    }
    void endApplication(int exitCode) override { QCoreApplication::exit(exitCode); }
};

} // namespace

std::unique_ptr<InstallerLauncher> makeInstallerLauncher()
{
    return std::make_unique<PackageManagedLauncher>();
}

QString temporaryFolder()
{
    return QDir::tempPath();
}

} // namespace platform
