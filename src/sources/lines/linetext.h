#pragma once
// Text rules of the access lines: server addresses, the lists a line keeps one entry a line,
// the canonical display texts and the name a new list gets.

#include <QString>
#include <QStringList>

QString normaliseServerUrl(const QString &address); // empty when it does not parse
QString normaliseServerUrlOrKeep(const QString &address);
// Canonical display texts: "aus", "name:<label>" or "adresse".
QStringList normaliseHostDisplays(const QStringList &entries);
// The trimmed, non-empty lines of a text.
QStringList splitLines(const QString &text);
QString defaultListName(const QString &address, int lineIndex);
