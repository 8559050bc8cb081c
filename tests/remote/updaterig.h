#pragma once
// An updater on a loopback HTTPS server that stands in for the maker's: version.json and the
// installer are routes of the server, the settings a real store, time the test clock, and
// the installer launcher a fake that records what it was asked to start.

#include "core/hashing.h"
#include "core/log.h"
#include "platform/installer.h"
#include "playback/playerregistry.h"
#include "remote/updates/updater.h"
#include "support/httpserver.h"
#include "support/settingsrig.h"
#include "support/testca.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <openssl/evp.h>

// Tests set the three flags to choose each outcome, and the lists record every call in order.
class FakeLauncher : public platform::InstallerLauncher
{
public:
    bool installs = true;
    bool signatureValid = true;
    bool startWorks = true;
    mutable QStringList verified;      // the files whose signature was checked
    QStringList commandLine;           // the program, then its arguments
    QStringList existedAtStart;        // the file was there, whole, when it was started
    QList<int> exitCodes;

    bool installsUpdates() const override { return installs; }
    bool verifySignature(const QString &path, const QString &signer, QString *error) const override
    {
        verified << path;
        if (!signatureValid && error)
            *error = QStringLiteral("Signiert von \"Fremd\"");
        // Passes only if signatureValid is set and the signer is "Telvar", the same name config()
        // sets as installerSigner. The path is recorded even when the check fails, and the error
        // text is written only when signatureValid is false.
        return signatureValid && signer == QLatin1String("Telvar");
    }
    bool startDetached(const QString &program, const QStringList &arguments, QString *error) override
    {
        // When a start fails, nothing is recorded in commandLine or existedAtStart.
        if (!startWorks) {
            if (error)
                *error = QStringLiteral("Start fehlgeschlagen (2)");
            return false;
        }
        commandLine = QStringList{program} + arguments;
        // A missing program adds an empty string instead of being skipped, so the list still has
        // one entry per successful start.
        existedAtStart << (QFile::exists(program) ? program : QString());
        return true;
    }
    // Records the exit code instead of ending the process, so the test can carry on.
    void endApplication(int exitCode) override { exitCodes << exitCode; }
};

// An Ed25519 key pair made for the test, to sign manifests the way the maker does.
class SigningKey
{
public:
    // Each instance makes a new key pair, so signatures from two SigningKey objects never check
    // against each other's public key.
    SigningKey()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    QByteArray publicKey() const
    {
        // An Ed25519 raw public key is always 32 bytes.
        QByteArray raw(32, '\0');
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(raw.data()), &len);
        return raw;
    }
    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(64, '\0');
        size_t len = 64;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 signs in one pass: the digest argument must be null, and EVP_DigestSign is used
        // instead of update/final calls.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &len,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};

struct UpdateRig
{
    HttpServerFixture server;
    SettingsRig settings;
    PlayerRegistry players;
    FakeLauncher launcher;
    std::unique_ptr<Updater> updater;
    QString temp;

    UpdateRig()
    {
        // The server uses a certificate from the test CA, which config() lists as the only trusted
        // root.
        server.startTls(TestCa::primary());
        settings.load();
    }

    // section, reseller and key default to empty or zero. A test passes SigningKey::publicKey() as
    // key when the manifest must be signed.
    UpdaterConfig config(const QString &section = {}, int reseller = 0, const QByteArray &key = {}) const
    {
        UpdaterConfig c;
        c.manifestUrl = server.url(QStringLiteral("/version.json"));
        c.server.appToken = QStringLiteral("token-for-tests");
        c.server.roots = {TestCa::primary().caCertificate()};
        c.server.serverHost = QStringLiteral("127.0.0.1");
        c.dataFolder = settings.dir.path();
        c.temporaryFolder = settings.dir.file(QStringLiteral("tmp"));
        c.resellerId = reseller;
        c.updateSection = section;
        c.signingKey = key;
        c.installerSigner = QStringLiteral("Telvar");
        c.installedBuild = 445;
        c.installedVersion = QStringLiteral("1.19.369");
        return c;
    }

    void make(const UpdaterConfig &c)
    {
        // The temporary folder is created before the Updater exists, and its path is kept for
        // downloadFolders().
        QDir().mkpath(c.temporaryFolder);
        temp = c.temporaryFolder;
        updater = std::make_unique<Updater>(c, *settings.store, settings.clock, players, launcher);
    }
    void make() { make(config()); }

    void setBeta(bool on)
    {
        // Reads the whole device record and writes it back, so only betaUpdates changes.
        DeviceSettings d = settings.store->device();
        d.betaUpdates = on;
        settings.store->setDevice(d);
    }

    void serveManifest(const QByteArray &body, int status = 200, HttpServerFixture::HeaderList headers = {})
    {
        HttpServerFixture::Response r(status, body, "application/json");
        for (const auto &h : headers)
            r.withHeader(h.first, h.second);
        server.addRoute("GET", QStringLiteral("/version.json"), r);
    }

    // The installer's address on the server.
    QString installerUrl(const QString &path = QStringLiteral("/Telvar-Setup.exe")) const
    {
        return server.url(path).toString();
    }

    // A manifest whose stable entry offers `code` with the installer `bytes` at `path`.
    QByteArray offerFor(int code, const QByteArray &bytes, const QString &path = QStringLiteral("/Telvar-Setup.exe"),
                        bool mandatory = false) const
    {
        // For code 450 the version is "1.20.450". The hash is taken from the same bytes the test
        // serves at path, so it matches unless the test serves other bytes.
        QJsonObject entry{{QStringLiteral("versionCode"), code},
                          {QStringLiteral("version"), QStringLiteral("1.20.%1").arg(code)},
                          {QStringLiteral("url"), installerUrl(path)},
                          {QStringLiteral("sha256"), sha256Hex(bytes)},
                          {QStringLiteral("changelog"), QStringLiteral("Neu: alles")}};
        if (mandatory)
            entry.insert(QStringLiteral("mandatory"), true);
        // The entry sits under the key "windows", written as compact JSON.
        return QJsonDocument(QJsonObject{{QStringLiteral("windows"), entry}}).toJson(QJsonDocument::Compact);
    }

    bool checked(bool force = true, bool *ok = nullptr)
    {
        QFuture<bool> f = updater->check(force);
        // Returns false if the check has not finished within 20 seconds. ok is written only when
        // it has finished.
        if (!QTest::qWaitFor([&] { return f.isFinished(); }, 20000))
            return false;
        if (ok)
            *ok = f.result();
        return true;
    }

    QString install(const UpdateOffer &offer, std::function<void()> whileRunning = {})
    {
        QFuture<QString> f = updater->installOffer(offer);
        // whileRunning runs on every poll, which lets a test act while the download or install is
        // still going.
        QTest::qWaitFor([&] {
            if (whileRunning)
                whileRunning();
            return f.isFinished();
        }, 30000);
        // Returns "(kein Ergebnis)" if the install timed out after 30 seconds or finished without
        // a result.
        return f.isFinished() && f.resultCount() > 0 ? f.result() : QStringLiteral("(kein Ergebnis)");
    }

    // The private folders made for downloads so far.
    QStringList downloadFolders() const
    {
        // Returns only the folder names, relative to temp, not full paths.
        return QDir(temp).entryList({QStringLiteral("Telvar-Update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
};
