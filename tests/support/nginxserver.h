#pragma once
// A real web server on loopback for the library's listing tests: Debian's nginx started in
// the foreground with a configuration of its own in a temporary folder. "/dav/" is a WebDAV
// folder (PROPFIND through the dav-ext module), "/index/" the same folder as an autoindex
// page, and "/secret/" the WebDAV folder behind Basic authentication (user "anna", password
// "geheim"). start() is false where nginx or the module is missing; callers skip.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class NginxServerFixture
{
public:
    NginxServerFixture() = default;
    ~NginxServerFixture();
    NginxServerFixture(const NginxServerFixture &) = delete;
    NginxServerFixture &operator=(const NginxServerFixture &) = delete;

    bool start(const QString &root);
    // "http://127.0.0.1:<port>" + path
    QString url(const QString &path) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
