#pragma once

// Throw-away certificate authorities for HTTPS tests.
//
// Each authority is a self-signed root plus a server certificate it signed for
// 127.0.0.1 and localhost (subjectAltName IP and DNS). They are made with the
// `openssl` command line the first time they are asked for and then kept for
// the rest of the process, so only the first HTTPS test pays for them.
// Nothing is written outside a temporary directory.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

class TestCa
{
public:
    // The authority tests normally trust.
    static const TestCa &primary();
    // A second root with no relation to primary(), for showing that trusting
    // (or pinning) the wrong root gets a connection refused.
    static const TestCa &unrelated();

    bool isValid() const { return m_errorString.isEmpty(); }
    QString errorString() const { return m_errorString; }

    QSslCertificate caCertificate() const { return m_caCertificate; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

    // What a server presenting serverCertificate() uses (HTTP/1.1 only).
    QSslConfiguration serverConfiguration() const;
    // The default client configuration with caCertificate() added to the
    // trusted roots, as code under test would do when told about a private CA.
    QSslConfiguration clientConfiguration() const;

    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

private:
    explicit TestCa(const QString &name);

    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
    QString m_errorString;
};
