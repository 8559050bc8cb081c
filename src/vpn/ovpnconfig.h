#pragma once
// The text functions over an OpenVPN configuration as the user pasted or loaded it. None of
// them fails or changes the stored text: the remote line for the latency and the lists, the
// findings for the log, the repair of block tags glued to their neighbours, the text handed to
// the engine, and the directives this player refuses to hand on at all.

#include <QString>
#include <QStringList>

#include <optional>

struct OvpnRemote
{
    QString host;
    int port = 1194;
    bool operator==(const OvpnRemote &) const = default;
};

// The inline blocks that the check and the repair know, in the order they are looked at.
inline const QStringList &ovpnBlockNames()
{
    static const QStringList names{QStringLiteral("ca"), QStringLiteral("cert"), QStringLiteral("key"),
                                   QStringLiteral("tls-auth"), QStringLiteral("tls-crypt")};
    return names;
}

// The first line that begins with "remote " (a word and one space): its host and its port
// (1194 when missing or not a number). None without such a line.
std::optional<OvpnRemote> parseOvpnRemote(const QString &ovpn);

// What is missing or malformed, as one German text for the log: the findings joined by ", ",
// or "Konfiguration vollständig".
QString checkOvpnConfig(const QString &ovpn, const QString &user, const QString &password);

// Every tag of the known blocks on a line of its own.
QString normalizeOvpnBlocks(const QString &ovpn);

// The text handed to the engine: normalised, ending in a line feed, and with a bare
// "auth-user-pass" line appended when a user name is given and the text asks for none.
QString assembleOvpnConfig(const QString &ovpn, const QString &user);

// A configuration comes from outside (a file, a paste, another device through sync) and the
// engine would follow it: directives that start programs ("up", "down", "plugin", the other
// script hooks and "script-security") or read or write files of this device ("ca file.crt",
// "auth-user-pass secret.txt", "config", "log", …) are refused. Only the directives of a
// client's tunnel pass, certificates and keys only inline. Gives the refused directives in
// the order they first appear, each once; empty when the text may be used.
QStringList refusedOvpnDirectives(const QString &ovpn);
