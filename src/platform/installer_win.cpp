/*
 * Implements the Windows installer launcher, which checks a downloaded setup program and then
 * starts it apart from this process. verifySignature first asks WinVerifyTrust to validate the
 * file's embedded Authenticode signature, with revocation checked over the chain. It then has
 * signerName read the signing certificate's display name from the same file and compares it with
 * the expected signer, ignoring case. startDetached builds a command line with the program path
 * quoted and starts it in its own process group without a console. endApplication leaves through
 * the Qt event loop's exit.
 */
#include "platform/installer.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

namespace platform {

namespace {

// The signer's name of an Authenticode-signed file: the simple display name of the
// certificate that signed it.
QString signerName(const std::wstring &path)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr))
        return {};
    QString name;
    DWORD size = 0;
    // The first call passes a null buffer and only asks for the size; the second fills a buffer of
    // exactly that size.
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buffer(size);
        auto *info = reinterpret_cast<CMSG_SIGNER_INFO *>(buffer.data());
        if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info, &size)) {
            // The signer info names its certificate by issuer and serial number;
            // CERT_FIND_SUBJECT_CERT finds the certificate in the file's embedded store that
            // matches both.
            CERT_INFO wanted{};
            wanted.Issuer = info->Issuer;
            wanted.SerialNumber = info->SerialNumber;
            PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
            if (cert) {
                wchar_t text[512] = {};
                // The returned count includes the terminating null, so only a result above 1 means
                // a non-empty name; longer names are cut to the 512-character buffer.
                if (CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, 512) > 1)
                    name = QString::fromWCharArray(text);
                CertFreeCertificateContext(cert);
            }
        }
    }
    // Reached on every path after a successful query, so the message and store are closed whether
    // or not a name was found.
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return name;
}

class SetupLauncher : public InstallerLauncher
{
public:
    bool installsUpdates() const override { return true; }

    bool verifySignature(const QString &path, const QString &signer, QString *error) const override
    {
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
        WINTRUST_FILE_INFO fileInfo{};
        fileInfo.cbStruct = sizeof fileInfo;
        fileInfo.pcwszFilePath = file.c_str();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        // Revocation is checked for every certificate of the chain, not only the signing one.
        data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &fileInfo;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no interactive
        // user to ask.
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        // The verify call leaves state in data; this second call with WTD_STATEACTION_CLOSE frees
        // it and runs whatever the first call returned.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        if (status != ERROR_SUCCESS) {
            if (error)
                *error = QStringLiteral("Signatur ungueltig (0x%1)").arg(quint32(status), 8, 16, QLatin1Char('0'));
            return false;
        }
        // WinVerifyTrust accepts any valid signer, so the expected maker is checked separately
        // here; signerName opens the file again for this.
        const QString name = signerName(file);
        if (name.compare(signer, Qt::CaseInsensitive) != 0) {
            if (error)
                *error = QStringLiteral("Signiert von \"%1\"").arg(name);
            return false;
        }
        return true;
    }

    bool startDetached(const QString &program, const QStringList &arguments, QString *error) override
    {
        // Quoting the program as the first token keeps blanks in its path from splitting it; the
        // arguments are appended after it, each behind one blank.
        std::wstring commandLine = L"\"" + QDir::toNativeSeparators(program).toStdWString() + L"\"";
        for (const QString &argument : arguments)
            commandLine += L" " + argument.toStdWString(); // the switches are fixed words
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
        // commandLine.data() is passed because CreateProcessW may write into the command-line
        // buffer; DETACHED_PROCESS gives the child no console, and CREATE_NEW_PROCESS_GROUP puts
        // it in a group of its own.
        if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
            if (error)
                *error = QStringLiteral("Start fehlgeschlagen (%1)").arg(GetLastError());
            return false;
        }
        // Nothing waits on the child, so both handles are closed at once; closing them does not
        // end the process.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

    void endApplication(int exitCode) override { QCoreApplication::exit(exitCode); }
};

} // namespace

std::unique_ptr<InstallerLauncher> makeInstallerLauncher()
{
    return std::make_unique<SetupLauncher>();
}

QString temporaryFolder()
{
    return QDir::tempPath();
}

} // namespace platform
