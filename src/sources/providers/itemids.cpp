#include "sources/providers/itemids.h"

#include "core/settingsstore.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>

int stableItemId(const QString &text)
{
    quint32 h = 0x811C9DC5u;
    for (const QChar c : text)
        h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
    return h == 0 ? 1 : static_cast<int>(h);
}

std::pair<QString, std::optional<int>> splitTitleYear(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(.*?)\\s*\\((\\d{4})\\)\\s*$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        const int year = m.captured(2).toInt();
        if (year >= 1881 && year <= 2099)
            return {m.captured(1).trimmed(), year};
    }
    return {text, std::nullopt};
}

bool isStalkerUrl(const QString &address)
{
    return address.startsWith(QLatin1String("stalker://"));
}

bool isArdUrl(const QString &address)
{
    return address.startsWith(QLatin1String("ard://"));
}

QString encodePlayAddress(const QString &scheme, const QString &text)
{
    return scheme + QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> decodePlayAddress(const QString &scheme, const QString &address)
{
    if (!address.startsWith(scheme))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(address.mid(scheme.size()).toLatin1(),
                                                        QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QString::fromUtf8(*decoded);
}

QList<Episode> newEpisodeList()
{
    return {};
}

LineMap emptyLineMap()
{
    return {};
}

namespace {
std::function<QSet<int>()> &keepSource()
{
    static std::function<QSet<int>()> source;
    return source;
}

std::array<std::function<void()>, 3> &cacheClears()
{
    static std::array<std::function<void()>, 3> clears;
    return clears;
}
} // namespace

void setKeepChannelIdsSource(std::function<QSet<int>()> source)
{
    keepSource() = std::move(source);
}

QSet<int> keepChannelIds()
{
    return keepSource() ? keepSource()() : QSet<int>();
}

QList<Channel> orderChannelsByNumber(const QList<Channel> &channels, const QList<std::optional<int>> &numbers)
{
    auto numberAt = [&](int i) { return i < numbers.size() ? numbers.at(i) : std::nullopt; };
    bool anyNumber = false;
    for (int i = 0; i < channels.size(); ++i)
        if (numberAt(i)) {
            anyNumber = true;
            break;
        }
    if (!anyNumber)
        return channels;

    // Channels without a category form one group of their own.
    QHash<QString, QList<int>> groups;
    QList<QString> order;
    QList<int> uncategorised;
    for (int i = 0; i < channels.size(); ++i) {
        const std::optional<QString> &cat = channels.at(i).categoryId;
        if (!cat) {
            uncategorised << i;
            continue;
        }
        auto it = groups.find(*cat);
        if (it == groups.end()) {
            order << *cat;
            it = groups.insert(*cat, {});
        }
        it->append(i);
    }

    QList<Channel> out = channels;
    auto sortGroup = [&](const QList<int> &positions) {
        if (positions.size() < 2)
            return;
        QList<int> sorted = positions;
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            const std::optional<int> na = numberAt(a), nb = numberAt(b);
            if (na && nb)
                return *na < *nb;
            return na.has_value() && !nb.has_value();
        });
        for (int k = 0; k < positions.size(); ++k)
            out[positions.at(k)] = channels.at(sorted.at(k));
    };
    for (const QString &cat : order)
        sortGroup(groups.value(cat));
    sortGroup(uncategorised);
    return out;
}

void setProviderCacheClear(ProviderCache which, std::function<void()> clear)
{
    cacheClears()[static_cast<size_t>(which)] = std::move(clear);
}

void clearProviderCaches()
{
    for (const auto &clear : cacheClears())
        if (clear)
            clear();
}
