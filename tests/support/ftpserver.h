#pragma once
// A real FTP server on loopback for tests and benchmarks: vsftpd started with a configuration
// of its own in a temporary folder, serving `root` anonymously (no local users, so any other
// login is refused with 530). vsftpd needs root; start() is false where it cannot run (not
// installed, not root), and callers skip.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FtpServerFixture
{
public:
    FtpServerFixture() = default;
    ~FtpServerFixture();
    FtpServerFixture(const FtpServerFixture &) = delete;
    FtpServerFixture &operator=(const FtpServerFixture &) = delete;

    // `root` and the folders above it must be readable by the server's "ftp" user.
    bool start(const QString &root);
    quint16 port() const { return m_port; }
    // "ftp://127.0.0.1:<port>" + path
    QString url(const QString &path) const;
    // Makes a folder readable (and enterable) by everyone, as vsftpd's anonymous user needs.
    static void openForReading(const QString &folder);

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/telvar-ftp-XXXXXX")};
    QProcess m_process;
    quint16 m_port = 0;
};
