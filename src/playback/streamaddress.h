#pragma once
// Playlists hand over what a stream needs besides its address in the form
// "<address>|user-agent=…&referer=…": options after a "|", each a header name, "=" and a
// percent-encoded value. The player opens the address alone and sends the options as that
// stream's request headers.

#include <QList>
#include <QPair>
#include <QString>

struct StreamAddress
{
    QString url;
    QList<QPair<QString, QString>> headers; // in the order given
};

// Splits the options off an address. A "|" whose rest is not a list of name=value options
// (a password holding "|", say) belongs to the address, which then stays as it is.
StreamAddress splitStreamOptions(const QString &address);
