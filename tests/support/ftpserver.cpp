/*
 * Starts a real vsftpd on loopback for a test. It writes a configuration of its own into the
 * fixture's temporary folder: anonymous read-only access to `root`, one fixed passive port, and a
 * log in the same folder. start() returns false, before anything is spawned, where the binary is
 * absent, the process is not root or the folder could not be made. The destructor kills a server
 * that is still running and waits for it to end.
 */
#include "ftpserver.h"

#include "serverprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <unistd.h>

namespace {

// Listening on port 0 lets the system pick a port, which is read back before the server closes on
// return. The port is only free at that moment; nothing holds it until vsftpd binds it.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

FtpServerFixture::~FtpServerFixture()
{
    // kill() with waitForFinished() means no vsftpd outlives the fixture and keeps the port or the
    // temporary folder busy.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void FtpServerFixture::openForReading(const QString &folder)
{
    // Owner rwx, group and others r-x: the 0755 mode, so the anonymous user can list and enter the
    // folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
}

QString FtpServerFixture::url(const QString &path) const
{
    return QStringLiteral("ftp://127.0.0.1:%1%2").arg(m_port).arg(path);
}

bool FtpServerFixture::start(const QString &root)
{
    const QString binary = QStringLiteral("/usr/sbin/vsftpd");
    // Any one of these failing makes start() false with no process spawned, which callers take as
    // the cue to skip.
    if (!QFileInfo::exists(binary) || geteuid() != 0 || !m_dir.isValid())
        return false;
    openForReading(m_dir.path());
    // The empty subfolder serves as vsftpd's secure_chroot_dir in the configuration below.
    QDir().mkpath(m_dir.filePath(QStringLiteral("empty")));
    m_port = freePort();
    // A second free port serves as the single passive data port: pasv_min_port and pasv_max_port
    // both take it (%3).
    const quint16 passive = freePort();
    QFile conf(m_dir.filePath(QStringLiteral("vsftpd.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                              "anonymous_enable=YES\nanon_root=%2\nno_anon_password=YES\nlocal_enable=NO\n"
                              "write_enable=NO\npasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%3\n"
                              "pasv_max_port=%3\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                              "secure_chroot_dir=%4\nxferlog_enable=NO\nvsftpd_log_file=%5\n")
                   .arg(m_port)
                   .arg(root, QString::number(passive), m_dir.filePath(QStringLiteral("empty")),
                        m_dir.filePath(QStringLiteral("log")))
                   .toUtf8());
    conf.close();
    m_process.start(binary, {conf.fileName()});
    if (!m_process.waitForStarted())
        return false;
    return awaitListening(m_process, m_port);
}
