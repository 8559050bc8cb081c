/*
 * Checks and prepares the text of an OpenVPN client configuration. Local helpers split the text
 * into trimmed lines and spot auth-user-pass lines. parseOvpnRemote reads the first remote line,
 * and checkOvpnConfig builds a one-line, comma-separated summary of findings. normalizeOvpnBlocks
 * puts inline block tags on lines of their own; assembleOvpnConfig and refusedOvpnDirectives both
 * work on its output, and checkOvpnConfig's wording about glued tags relies on it.
 * refusedOvpnDirectives lists every directive or tag outside the permitted sets.
 */
#include "vpn/ovpnconfig.h"

#include <QRegularExpression>
#include <QSet>

namespace {

QStringList trimmedLines(const QString &text)
{
    // Splits only on '\n'; trimming then drops the '\r' of Windows line ends and any indentation.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

bool asksForCredentials(const QStringList &lines)
{
    // Matches the bare directive or the directive followed by a space, so "auth-user-passx" does
    // not count.
    for (const QString &line : lines)
        if (line == QLatin1String("auth-user-pass") || line.startsWith(QLatin1String("auth-user-pass ")))
            return true;
    return false;
}

QString openingTag(const QString &block)
{
    // "ca" gives "<ca>"; closingTag gives "</ca>".
    return QLatin1Char('<') + block + QLatin1Char('>');
}

QString closingTag(const QString &block)
{
    return QStringLiteral("</") + block + QLatin1Char('>');
}

// The directives of a client's tunnel that name no file and start nothing.
const QSet<QString> &plainDirectives()
{
    // Looked up with the directive lower-cased and any leading "--" removed.
    static const QSet<QString> names{
        "client", "tls-client", "pull", "dev", "dev-type", "proto", "proto-force", "remote", "remote-random",
        "remote-random-hostname", "port", "rport", "lport", "nobind", "float", "resolv-retry", "persist-key",
        "persist-tun", "persist-remote-ip", "persist-local-ip", "remote-cert-tls", "remote-cert-ku",
        "remote-cert-eku", "ns-cert-type", "verify-x509-name", "tls-remote", "verify-hash", "peer-fingerprint",
        "cipher", "data-ciphers", "data-ciphers-fallback", "ncp-ciphers", "ncp-disable", "auth", "auth-nocache",
        "auth-retry", "auth-token", "auth-token-user", "static-challenge", "comp-lzo", "compress",
        "allow-compression", "comp-noadapt", "verb", "mute", "mute-replay-warnings", "suppress-timestamps",
        "reneg-sec", "reneg-bytes", "reneg-pkts", "key-direction", "key-method", "tls-version-min",
        "tls-version-max", "tls-cipher", "tls-ciphersuites", "tls-groups", "ecdh-curve", "tls-timeout",
        "hand-window", "tran-window", "replay-window", "tun-mtu", "tun-mtu-extra", "link-mtu", "mssfix",
        "fragment", "mtu-disc", "txqueuelen", "sndbuf", "rcvbuf", "fast-io", "explicit-exit-notify", "ping",
        "ping-restart", "ping-exit", "ping-timer-rem", "keepalive", "inactive", "single-session", "connect-retry",
        "connect-retry-max", "connect-timeout", "server-poll-timeout", "redirect-gateway", "redirect-private",
        "route", "route-ipv6", "route-metric", "route-gateway", "route-delay", "route-method", "route-nopull",
        "pull-filter", "block-outside-dns", "block-ipv6", "dhcp-option", "topology", "tun-ipv6",
        "ifconfig-nowarn", "push-peer-info", "allow-pull-fqdn", "opt-verify", "setenv", "ignore-unknown-option",
        "windows-driver", "disable-dco", "http-proxy-option", "http-proxy-retry"};
    return names;
}

// Directives whose argument may be a file: they pass only without one, or naming the inline
// block ("[inline]").
const QSet<QString> &inlineOnlyDirectives()
{
    // "ca ca.crt" is refused, while "ca" and "ca [inline]" (in any letter case) pass.
    static const QSet<QString> names{"ca", "cert", "key", "tls-auth", "tls-crypt", "tls-crypt-v2",
                                     "extra-certs", "pkcs12", "dh", "secret", "crl-verify"};
    return names;
}

// Blocks that hold data (certificates, keys); their content is no directive.
const QSet<QString> &dataBlocks()
{
    // After an opening tag of one of these, every line up to its closing tag is skipped without
    // checks.
    static const QSet<QString> names{"ca", "cert", "key", "tls-auth", "tls-crypt", "tls-crypt-v2",
                                     "extra-certs", "pkcs12", "secret", "crl-verify", "peer-fingerprint", "dh"};
    return names;
}

} // namespace

std::optional<OvpnRemote> parseOvpnRemote(const QString &ovpn)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &line : trimmedLines(ovpn)) {
        // Lines are trimmed and the space is required, so indented lines match and "remote-random"
        // does not.
        if (!line.startsWith(QLatin1String("remote ")))
            continue;
        const QStringList parts = line.split(blanks, Qt::SkipEmptyParts);
        OvpnRemote remote;
        // The line starts with "remote " and has been trimmed, so a second token is always there.
        remote.host = parts.value(1);
        // "remote host 1194 udp" gives port 1194. A third token that is not a base-10 number
        // leaves the port as OvpnRemote's default.
        if (parts.size() > 2) {
            bool ok = false;
            const int port = parts.at(2).toInt(&ok, 10);
            if (ok)
                remote.port = port;
        }
        return remote;
    }
    return std::nullopt;
}

QString checkOvpnConfig(const QString &ovpn, const QString &user, const QString &password)
{
    const QStringList lines = trimmedLines(ovpn);
    QStringList findings;
    bool hasRemote = false;
    for (const QString &line : lines)
        hasRemote = hasRemote || line.startsWith(QLatin1String("remote "));
    // The remote check uses the same "remote " prefix as parseOvpnRemote.
    if (!hasRemote)
        findings << QStringLiteral("keine remote-Zeile");
    const bool credentialsLine = asksForCredentials(lines);
    // This matches assembleOvpnConfig, which adds the line when a user is set.
    if (!user.isEmpty() && !credentialsLine)
        findings << QStringLiteral("auth-user-pass fehlt (wird ergänzt)");
    bool namesFile = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("auth-user-pass "))) {
            namesFile = true;
            // 15 is the length of "auth-user-pass ", so the rest is the file name. Only the first
            // such line is reported.
            findings << QStringLiteral("auth-user-pass zeigt auf eine Datei (%1)").arg(line.mid(15));
            break;
        }
    }
    for (const QString &block : ovpnBlockNames()) {
        const QString open = openingTag(block);
        const QString close = closingTag(block);
        // Tags must fill a whole trimmed line. A tag glued to other text is found only by
        // searching the raw text.
        const bool openLine = lines.contains(open);
        const bool closeLine = lines.contains(close);
        if (openLine && !closeLine) {
            if (!ovpn.contains(close))
                findings << close + QStringLiteral(" fehlt");
            else
                findings << close + QStringLiteral(" klebt an der Zeile davor (wird gerichtet)");
        } else if (!openLine && closeLine) {
            findings << open + QStringLiteral(" fehlt");
        }
    }
    bool caLine = false;
    for (const QString &line : lines)
        caLine = caLine || line == QLatin1String("ca") || line.startsWith(QLatin1String("ca "));
    // A CA is present either as an inline "<ca>" block anywhere in the text or as a "ca" directive
    // line.
    if (!ovpn.contains(openingTag(QStringLiteral("ca"))) && !caLine)
        findings << QStringLiteral("kein CA-Zertifikat");
    // A file named by auth-user-pass supplies the credentials, so an empty user is not reported
    // then.
    if (user.isEmpty() && credentialsLine && !namesFile)
        findings << QStringLiteral("verlangt Zugangsdaten, es sind keine eingetragen");
    if (!user.isEmpty() && password.isEmpty())
        findings << QStringLiteral("Passwort leer");
    // With no findings, the fixed completeness text is returned; otherwise the findings are joined
    // with ", " in the order they were found.
    return findings.isEmpty() ? QStringLiteral("Konfiguration vollständig") : findings.join(QStringLiteral(", "));
}

QString normalizeOvpnBlocks(const QString &ovpn)
{
    QString text = ovpn;
    for (const QString &block : ovpnBlockNames()) {
        for (const QString &tag : {openingTag(block), closingTag(block)}) {
            const QString literal = QRegularExpression::escape(tag);
            // A tag preceded by any character other than a newline gets a newline in front:
            // "-----END CERTIFICATE-----</ca>" becomes two lines. Tags at the start of the text
            // are left alone.
            text.replace(QRegularExpression(QStringLiteral("([^\\n])") + literal), QStringLiteral("\\1\n") + tag);
            // The same on the other side: "<ca>-----BEGIN" is split after the tag. Text that is
            // already on separate lines does not match and stays unchanged.
            text.replace(QRegularExpression(literal + QStringLiteral("([^\\n])")), tag + QStringLiteral("\n\\1"));
        }
    }
    return text;
}

QString assembleOvpnConfig(const QString &ovpn, const QString &user)
{
    QString text = normalizeOvpnBlocks(ovpn);
    // Makes sure the text ends with a newline, whether or not a user is set.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    if (user.isEmpty())
        return text;
    // Trailing whitespace is removed before the line is appended, so "client\n\n" becomes
    // "client\nauth-user-pass\n".
    if (!asksForCredentials(trimmedLines(text))) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        text.truncate(end);
        text += QStringLiteral("\nauth-user-pass\n");
    }
    return text;
}

QStringList refusedOvpnDirectives(const QString &ovpn)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression tagLine(QStringLiteral("^<(/?)([A-Za-z0-9_-]+)>$"));
    QStringList refused;
    // Each refusal is listed once, in the order it is first met.
    auto refuse = [&refused](const QString &what) {
        if (!refused.contains(what))
            refused << what;
    };
    QString dataBlock; // inside a certificate or key: its name
    // Normalising first means a tag glued to a line is seen as its own line.
    for (const QString &line : trimmedLines(normalizeOvpnBlocks(ovpn))) {
        if (!dataBlock.isEmpty()) {
            // The closing tag is compared with the name lower-cased as it was stored.
            if (line == closingTag(dataBlock))
                dataBlock.clear();
            continue;
        }
        // Blank lines and lines starting with '#' or ';' are comments and are skipped.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const QRegularExpressionMatch tag = tagLine.match(line);
        if (tag.hasMatch()) {
            const QString name = tag.captured(2).toLower();
            if (!tag.captured(1).isEmpty())
                continue; // the end of a connection block, or a stray end tag
            // Entering a data block stops its content from being read as directives.
            if (dataBlocks().contains(name))
                dataBlock = name;
            else if (name != QLatin1String("connection"))
                refuse(line);
            continue;
        }
        const QStringList parts = line.split(blanks, Qt::SkipEmptyParts);
        // Options may be written as on the command line.
        QString directive = parts.constFirst().toLower();
        if (directive.startsWith(QLatin1String("--")))
            directive = directive.mid(2);
        const QStringList args = parts.mid(1);
        if (plainDirectives().contains(directive))
            continue;
        // These pass only without an argument or with "[inline]"; any other first argument is
        // taken as a file name.
        if (inlineOnlyDirectives().contains(directive)
            && (args.isEmpty() || args.constFirst().compare(QLatin1String("[inline]"), Qt::CaseInsensitive) == 0))
            continue;
        // auth-user-pass passes only bare; one naming a file is refused under the directive's
        // name.
        if (directive == QLatin1String("auth-user-pass") && args.isEmpty())
            continue;
        // A proxy's third argument would be a file of credentials.
        if ((directive == QLatin1String("http-proxy") || directive == QLatin1String("socks-proxy")) && args.size() <= 2)
            continue;
        // The lower-cased directive name is listed, not the whole line, so repeated uses appear
        // once.
        refuse(directive);
    }
    return refused;
}
