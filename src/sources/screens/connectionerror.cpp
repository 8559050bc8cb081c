/*
 * Turns a provider error into the texts of the error panel. describeConnectionError masks the
 * error text and picks the case: VPN refusal first, then failed name resolution, otherwise other.
 * It then builds the server line and that case's explanation. connectionErrorPanel flattens the
 * view into a map for QML, and cloudflareCode and isNameResolutionFailure are the tests the case
 * choice uses.
 */
#include "sources/screens/connectionerror.h"

#include "core/log.h"
#include "l10n/l.h"
#include "sources/lines/linerecord.h"

#include <QRegularExpression>

namespace {

QString bullets(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += QStringLiteral("\n  •  ") + line;
    return out;
}

} // namespace

QString cloudflareCode(const QByteArray &body)
{
    if (body.isEmpty())
        return QString();
    const QString text = QString::fromUtf8(body);
    // Codes are tried in ascending order, so a body naming both 1008 and 1006 yields 1006. Three
    // wordings count for each code.
    for (const char *code : {"1005", "1006", "1007", "1008"}) {
        const QString c = QString::fromLatin1(code);
        if (text.contains(QStringLiteral("error code: ") + c) || text.contains(QStringLiteral("Error ") + c)
            || text.contains(QStringLiteral("error code ") + c))
            return c;
    }
    return QString();
}

bool isNameResolutionFailure(const QString &maskedText)
{
    // The errno test runs on the text as given; the phrases after it are compared in lower case.
    if (maskedText.contains(QLatin1String("errno = 7")) || maskedText.contains(QLatin1String("errno=7")))
        return true;
    const QString lower = maskedText.toLower();
    if (lower.contains(QLatin1String("failed host lookup")) || lower.contains(QLatin1String("no address associated")))
        return true;
    // Qt's own wording of a name that does not resolve.
    static const QRegularExpression qtHostNotFound(QStringLiteral("\\bhost \\S+ not found"));
    // Matched on the lower-cased text, so "Host x not found" in any case counts.
    return qtHostNotFound.match(lower).hasMatch();
}

ConnectionErrorView describeConnectionError(const ProviderError &error, const LineSettings &lines,
                                            const VpnConnectionState *vpn)
{
    const auto l = L::current();
    ConnectionErrorView view;
    // The error's text is masked where it was made; it is masked here once more with the
    // host masking this line asks for.
    view.details = maskSecrets(error.text, hidesLineAddresses(lines));
    // An answer means an HTTP error with a real status. Only a 403 while the VPN tunnel stands
    // counts as the VPN being refused.
    const bool hasAnswer = error.kind == ProviderError::Kind::Http && error.status > 0;
    const bool vpnRefused = vpn && vpn->connected() && hasAnswer && error.status == 403;
    // Name resolution is tested on the masked details, and only when the VPN case does not apply.
    if (vpnRefused)
        view.kind = ConnectionErrorView::Case::vpnRefused;
    else if (isNameResolutionFailure(view.details))
        view.kind = ConnectionErrorView::Case::noNameResolution;

    QString server;
    // The server line never shows a hidden host: it falls back to the line's display name, or to
    // three asterisks when that is empty.
    if (lines.host.isEmpty())
        server = l->notSet();
    else if (hidesLineAddresses(lines))
        server = serverDisplayName(lines).isEmpty() ? QStringLiteral("***") : serverDisplayName(lines);
    else
        server = lines.host;
    view.serverLine = l->serverLine(server);

    switch (view.kind) {
    case ConnectionErrorView::Case::vpnRefused: {
        view.title = l->providerBlocksVpn();
        view.explanationCentred = false;
        // The code is looked up only when the server answered; when one is found, it leads the
        // explanation.
        const QString code = hasAnswer ? cloudflareCode(error.body) : QString();
        view.explanation = l->vpnRefusedExplanation() + QStringLiteral("\n")
            + bullets({l->vpnTipOtherLocation(), l->vpnTipDataCentre(), l->vpnTipDisconnect()});
        if (!code.isEmpty())
            view.explanation = l->cloudflareCode(code) + QStringLiteral("\n\n") + view.explanation;
        break;
    }
    case ConnectionErrorView::Case::noNameResolution:
        view.title = l->noServerConnection();
        view.explanationCentred = false;
        view.explanation = l->dnsExplanation() + QStringLiteral("\n")
            + bullets({l->dnsTipCheckNetwork(), l->dnsTipRestart(), l->dnsTipPublicDns(), l->dnsTipCheckUrl()});
        break;
    case ConnectionErrorView::Case::other:
        view.title = l->errorLoading();
        // A load that found no categories gets its own message. Any other error shows the masked
        // details, centred.
        view.explanation = error.kind == ProviderError::Kind::NoCategories ? l->providerSentNoCategories()
                                                                           : view.details;
        break;
    }
    return view;
}

QVariantMap connectionErrorPanel(const ProviderError &error, const LineSettings &lines,
                                 const VpnConnectionState *vpn)
{
    const ConnectionErrorView v = describeConnectionError(error, lines, vpn);
    // The case becomes the short word QML switches on.
    const char *kind = v.kind == ConnectionErrorView::Case::vpnRefused ? "vpn"
        : v.kind == ConnectionErrorView::Case::noNameResolution       ? "dns"
                                                                       : "other";
    return {{QStringLiteral("case"), QString::fromLatin1(kind)},
            {QStringLiteral("title"), v.title},
            {QStringLiteral("server"), v.serverLine},
            {QStringLiteral("explanation"), v.explanation},
            {QStringLiteral("centred"), v.explanationCentred},
            {QStringLiteral("details"), v.details}};
}
