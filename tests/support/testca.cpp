/*
 * Makes throw-away TLS authorities by running the openssl tool in a temporary folder. Each TestCa
 * writes its own openssl.cnf, generates a P-256 root and a server certificate signed by that root,
 * and loads the PEM files into Qt types before the folder is deleted. OpensslRunner keeps the
 * first failure as a sticky error, so a chain of its calls stops there and reports that one
 * message. primary() and unrelated() each build their authority on first use and return the same
 * object afterwards. serverConfiguration() and clientConfiguration() turn what was loaded into the
 * two sides of a TLS connection.
 */
#include "testca.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Our own configuration, so whatever the machine's openssl.cnf adds (default
// extensions, policies, prompts) cannot change what we generate.
constexpr char kOpensslConfig[] = R"([ req ]
distinguished_name = dn
[ dn ]
[ v3_ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ v3_server ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
)";

// Shifting the 64 random bits right by one clears the top bit, so the serial is positive and below
// 2^63. It is printed as 16 zero-padded hex digits behind 0x.
QString randomSerial()
{
    // Distinct serials keep the two roots from looking like re-issues of one another.
    return QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 16, 16, QLatin1Char('0'));
}

class OpensslRunner
{
public:
    explicit OpensslRunner(const QString &workDir) : m_workDir(workDir)
    {
        m_program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // An empty program path means openssl was not found. Setting the error here makes every
        // later run() and read() fail at once with this message.
        if (m_program.isEmpty())
            m_error = QStringLiteral("the openssl command line tool is not on PATH");
    }

    bool run(const QStringList &arguments)
    {
        // Once an error is set, this call does nothing, so the first failure stays the one that is
        // reported.
        if (!m_error.isEmpty())
            return false;
        QProcess process;
        process.setWorkingDirectory(m_workDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // OPENSSL_CONF points every openssl command at the configuration in the work folder,
        // including those that do not pass -config.
        env.insert(QStringLiteral("OPENSSL_CONF"), m_workDir + QStringLiteral("/openssl.cnf"));
        process.setProcessEnvironment(env);
        // Merging stderr into stdout lets readAll() below carry openssl's own error text into
        // m_error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_program, arguments);
        // EC keys take milliseconds; the bound only keeps a wedged tool from hanging a test run.
        if (!process.waitForFinished(30000)) {
            // A process that ran past the limit is killed and reaped before the error is recorded.
            process.kill();
            process.waitForFinished();
            m_error = QStringLiteral("openssl %1 did not finish").arg(arguments.value(0));
            return false;
        }
        // A crash and a non-zero exit code are both treated as failure, and the message includes
        // the full command line.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_error = QStringLiteral("openssl %1 failed: %2")
                          .arg(arguments.join(QLatin1Char(' ')),
                               QString::fromLocal8Bit(process.readAll()).trimmed());
            return false;
        }
        return true;
    }

    QByteArray read(const QString &fileName)
    {
        if (!m_error.isEmpty())
            return {};
        QFile file(m_workDir + QLatin1Char('/') + fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read %1").arg(file.fileName());
            return {};
        }
        return file.readAll();
    }

    QString error() const { return m_error; }

private:
    QString m_workDir;
    QString m_program;
    QString m_error;
};

QStringList newEcKey(const QString &out)
{
    // Each key is an EC key on the P-256 curve, written as PEM to the given file.
    return {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
            QStringLiteral("-out"), out};
}

} // namespace

const TestCa &TestCa::primary()
{
    // A function-local static is built on the first call and lives until the process ends, and C++
    // runs that construction only once, even when several threads call at the same time.
    static const TestCa ca(QStringLiteral("primary"));
    return ca;
}

const TestCa &TestCa::unrelated()
{
    static const TestCa ca(QStringLiteral("unrelated"));
    return ca;
}

TestCa::TestCa(const QString &name)
{
    // Every file lives in dir, which is deleted when the constructor returns. By then the
    // certificates and key are held in memory.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        m_errorString = QStringLiteral("cannot create a temporary directory: %1").arg(dir.errorString());
        return;
    }
    {
        QFile config(dir.filePath(QStringLiteral("openssl.cnf")));
        if (!config.open(QIODevice::WriteOnly) || config.write(kOpensslConfig) < 0) {
            m_errorString = QStringLiteral("cannot write %1").arg(config.fileName());
            return;
        }
    }

    OpensslRunner openssl(dir.path());
    const QString config = QStringLiteral("openssl.cnf");
    // The && chain stops at the first failing step. The steps are the root key, the self-signed
    // root with v3_ca, the server key, the signing request, and the server certificate signed by
    // the root with v3_server's extensions read through -extfile. The root is valid for 3650 days
    // and the server certificate for 825.
    const bool generated =
        openssl.run(newEcKey(QStringLiteral("ca.key")))
        && openssl.run({QStringLiteral("req"), QStringLiteral("-config"), config, QStringLiteral("-new"),
                        QStringLiteral("-x509"), QStringLiteral("-key"), QStringLiteral("ca.key"),
                        QStringLiteral("-subj"), QStringLiteral("/O=Telvar Tests/CN=Telvar Test Root %1").arg(name),
                        QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-sha256"),
                        QStringLiteral("-extensions"), QStringLiteral("v3_ca"),
                        QStringLiteral("-set_serial"), randomSerial(), QStringLiteral("-out"), QStringLiteral("ca.pem")})
        && openssl.run(newEcKey(QStringLiteral("server.key")))
        && openssl.run({QStringLiteral("req"), QStringLiteral("-config"), config, QStringLiteral("-new"),
                        QStringLiteral("-key"), QStringLiteral("server.key"),
                        QStringLiteral("-subj"), QStringLiteral("/O=Telvar Tests %1/CN=127.0.0.1").arg(name),
                        QStringLiteral("-out"), QStringLiteral("server.csr")})
        && openssl.run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-set_serial"), randomSerial(), QStringLiteral("-days"), QStringLiteral("825"),
                        QStringLiteral("-sha256"), QStringLiteral("-extfile"), config,
                        QStringLiteral("-extensions"), QStringLiteral("v3_server"),
                        QStringLiteral("-out"), QStringLiteral("server.pem")});
    if (!generated) {
        m_errorString = openssl.error();
        return;
    }

    // Reads go through the runner, so a file it cannot open sets the runner's error, which is
    // checked after all three reads.
    m_caCertificate = QSslCertificate(openssl.read(QStringLiteral("ca.pem")), QSsl::Pem);
    m_serverCertificate = QSslCertificate(openssl.read(QStringLiteral("server.pem")), QSsl::Pem);
    m_serverKey = QSslKey(openssl.read(QStringLiteral("server.key")), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // An unreadable file also leaves a null certificate or key, so the runner's error is tested
    // first because it names the file.
    if (!openssl.error().isEmpty())
        m_errorString = openssl.error();
    else if (m_caCertificate.isNull() || m_serverCertificate.isNull() || m_serverKey.isNull())
        m_errorString = QStringLiteral("openssl produced files Qt cannot load");
}

QSslConfiguration TestCa::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_serverCertificate);
    config.setPrivateKey(m_serverKey);
    // VerifyNone keeps the server from asking the client for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients offering h2 must fall back to HTTP/1.1, the only thing the fixture speaks.
    config.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return config;
}

QSslConfiguration TestCa::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The root is added alongside the default trusted roots, not in place of them.
    config.addCaCertificate(m_caCertificate);
    return config;
}
