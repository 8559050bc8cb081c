#pragma once
// What the panel of a failed catalogue load says: it sorts the error into the provider
// refusing the VPN, a server name that does not resolve, or any other error, names the
// active line's server without giving away hidden addresses, and explains the case. Every
// text taken from the error is masked first; with a line that hides its addresses the host
// names are masked as well.

#include "core/settingsvalues.h"
#include "sources/providers/providerresult.h"

#include <QString>
#include <QVariantMap>

// The VPN as the line screens need it: whether its tunnel stands (the error panel) and
// whether it is switched on (the access overview's tile). A build without a VPN hands in none.
class VpnConnectionState
{
public:
    virtual ~VpnConnectionState() = default;
    virtual bool connected() const = 0;
    virtual bool switchedOn() const = 0;
};

struct ConnectionErrorView
{
    enum class Case { vpnRefused, noNameResolution, other };
    Case kind = Case::other;
    QString title;
    QString serverLine;
    QString explanation;
    bool explanationCentred = true; // the other case's short text; the two advices stand left
    QString details;                // the masked error text, under "Technical details"
};

// The first of the codes 1005 to 1008 that the challenge page names; empty when none.
QString cloudflareCode(const QByteArray &body);
// The text names a failed host lookup ("errno = 7", "Failed host lookup", "no address
// associated", or Qt's "Host … not found").
bool isNameResolutionFailure(const QString &maskedText);

ConnectionErrorView describeConnectionError(const ProviderError &error, const LineSettings &lines,
                                            const VpnConnectionState *vpn);
// The view as the panel's QML reads it: "case" ("vpn", "dns", "other"), "title", "server",
// "explanation", "centred", "details".
QVariantMap connectionErrorPanel(const ProviderError &error, const LineSettings &lines,
                                 const VpnConnectionState *vpn);
