#pragma once
// Ids for catalogue items of sources that deliver none, and the small rules the non-Xtream
// sources share with the source facade.

#include "core/settingsstore.h"
#include "sources/providers/catalogue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// 31-bit FNV-1a over the UTF-16 code units, masked after every step; never 0.
int stableItemId(const QString &text);
// The id of prefix + text, without building the joined text.
int stableItemId(QStringView prefix, QStringView text);

// "Heat (1995)" → ("Heat", 1995) for years 1881 to 2099; otherwise the text and no year.
std::pair<QString, std::optional<int>> splitTitleYear(const QString &text);
// The same, taking the text over (no copy of the title when the text was the only one).
std::pair<QString, std::optional<int>> splitTitleYear(QString &&text);

bool isStalkerUrl(const QString &address);
bool isArdUrl(const QString &address);
// A play address that needs a second step before playback: the scheme ("stalker://",
// "ard://") followed by the Base64url text (with "=" fill) of the UTF-8 bytes.
QString encodePlayAddress(const QString &scheme, const QString &text);
// The text behind such an address; none when the scheme differs or the rest is not Base64url.
std::optional<QString> decodePlayAddress(const QString &scheme, const QString &address);

QList<Episode> newEpisodeList();
LineMap emptyLineMap();

// The live channels kept although their category is hidden: the active profile's live
// favourites and its last played channels. The profile store supplies them once it runs;
// until then the set is empty.
void setKeepChannelIdsSource(std::function<QSet<int>()> source);
QSet<int> keepChannelIds();

// Orders channels by provider number inside each category; categories keep their places.
QList<Channel> orderChannelsByNumber(QList<Channel> channels, const QList<std::optional<int>> &numbers);

// The caches of the M3U, portal and library sources, emptied on every line activation and
// switch in that order. Each source registers its own clear once it exists.
enum class ProviderCache { m3u, stalker, ard };
void setProviderCacheClear(ProviderCache which, std::function<void()> clear);
void clearProviderCaches();
