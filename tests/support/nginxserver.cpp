/*
 * Runs a private nginx for listing tests. start() writes a users file and a configuration into the
 * fixture's temporary folder, starts nginx in the foreground with them, and waits until its
 * loopback port accepts a connection. The port chosen in start() is kept for url(), and the
 * destructor kills a process that is still running.
 */
#include "nginxserver.h"

#include "serverprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

namespace {

const char *kModule = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";

} // namespace

NginxServerFixture::~NginxServerFixture()
{
    // The configuration sets daemon off and master_process off, which keeps nginx as this one
    // child process, so killing m_process stops the server.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString NginxServerFixture::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

bool NginxServerFixture::start(const QString &root)
{
    const QString binary = QStringLiteral("/usr/sbin/nginx");
    if (!QFileInfo::exists(binary) || !QFileInfo::exists(QString::fromLatin1(kModule)) || !m_dir.isValid())
        return false;
    {
        // Listening on port 0 makes the system pick a free port. The probe closes at the end of
        // this block so that nginx can bind that port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    QFile users(m_dir.filePath(QStringLiteral("users")));
    if (!users.open(QIODevice::WriteOnly))
        return false;
    users.write("anna:{PLAIN}geheim\n");
    users.close();
    // Every temp path in the configuration points under tmp, so nginx never falls back to its
    // built-in folders.
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    const QString d = m_dir.path();
    // With alias, the part of the address after the location is appended to the alias. The
    // trailing slash is what maps /dav/a.mkv to root/a.mkv.
    const QString r = QDir(root).absolutePath() + QLatin1Char('/');
    QFile conf(m_dir.filePath(QStringLiteral("nginx.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("load_module %1;\ndaemon off;\nmaster_process off;\npid %2/nginx.pid;\n"
                              "error_log %2/error.log;\nevents {}\nhttp {\n  access_log off;\n"
                              "  client_body_temp_path %2/tmp/body;\n  proxy_temp_path %2/tmp/proxy;\n"
                              "  fastcgi_temp_path %2/tmp/fcgi;\n  uwsgi_temp_path %2/tmp/uwsgi;\n"
                              "  scgi_temp_path %2/tmp/scgi;\n  server {\n    listen 127.0.0.1:%3;\n"
                              "    location /dav/ { alias %4; dav_ext_methods PROPFIND OPTIONS; }\n"
                              "    location /index/ { alias %4; autoindex on; }\n"
                              "    location /secret/ { alias %4; dav_ext_methods PROPFIND OPTIONS; auth_basic \"NAS\";"
                              " auth_basic_user_file %2/users; }\n  }\n}\n")
                   .arg(QString::fromLatin1(kModule), d, QString::number(m_port), r)
                   .toUtf8());
    conf.close();
    // -p makes the temporary folder nginx's prefix, and it is also where the pid file and error
    // log go.
    m_process.start(binary, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-p"), d});
    if (!m_process.waitForStarted())
        return false;
    return awaitListening(m_process, m_port);
}
