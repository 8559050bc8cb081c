#pragma once

#include <QString>
#include <QStringList>

/// Checks the catalogue's data folder (one <code>.json per language): every
/// language has every key of English with the same arguments, plural messages
/// give "other" and every category the language's CLDR rule selects for
/// integers and nothing else, placeholders name declared arguments, no text is
/// empty. Returns one line per problem; empty when the catalogue is sound.
QStringList catalogueProblems(const QString &directory);
