// The VPN's readers: an OpenVPN configuration text (the remote line, the check, the block
// repair, the assembly and the allow-list) and the vpn.json entries and merge of sync. The
// repair is done once for all; the assembled text ends in a line feed; what an entry's reader
// kept is written back and read again the same.
#include "vpn/ovpnconfig.h"
#include "vpn/vpnstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void configurationText(const QString &text)
{
    parseOvpnRemote(text);
    checkOvpnConfig(text, QStringLiteral("u"), QString());
    const QString normalised = normalizeOvpnBlocks(text);
    check(normalizeOvpnBlocks(normalised) == normalised);
    check(assembleOvpnConfig(text, QStringLiteral("u")).endsWith(QLatin1Char('\n')));
    refusedOvpnDirectives(text);
}

void storeFile(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    for (const QJsonValue &member : doc.object().value(QLatin1String("profiles")).toArray()) {
        bool fatal = false;
        const std::optional<VpnConfig> c = VpnConfig::fromJson(member, &fatal);
        if (!c)
            continue;
        const QByteArray written = c->toJson().toJson();
        const std::optional<VpnConfig> again = VpnConfig::fromJson(QJsonDocument::fromJson(written).object(), &fatal);
        check(again.has_value() && !fatal);
        check(again->toJson().toJson() == written);
    }
    const QString text = QString::fromUtf8(bytes);
    const QString merged = mergeVpnFiles(text, text);
    if (doc.isObject())
        check(QJsonDocument::fromJson(merged.toUtf8()).isObject());
    mergeVpnFiles(QStringLiteral(R"({"profiles":[{"id":"a","ovpn":"remote a 1","at":5}],"enabled":true})"), text);
    VpnStore::scanPasswords(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    configurationText(QString::fromUtf8(bytes));
    storeFile(bytes);
    return 0;
}
