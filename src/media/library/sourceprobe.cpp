/*
 * Checks whether a library source can be read and how many videos and pictures it shows, and turns
 * the result into a localised message. probeSource picks a path by source type: smb answers
 * unsupported at once, ftp and http listings go through probeResultOf, and a local folder is
 * walked on a worker thread. cleanMediaTitle turns a file name into a title by cutting the
 * extension, release tags, years and brackets.
 */
#include "media/library/sourceprobe.h"

#include "core/futures.h"
#include "l10n/l.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

ProbeResult probeResultOf(const ListingResult &listing)
{
    // A failed listing keeps its status and detail, with a count of 0.
    if (listing.status != ProbeStatus::ok)
        return {listing.status, 0, listing.detail};
    int count = 0;
    for (const ListedName &entry : listing.entries) {
        // Listed names may be percent-encoded, e.g. "Film%20One.mkv" is tested as "Film One.mkv".
        const QString name = QUrl::fromPercentEncoding(entry.name.toUtf8());
        if (isVideoName(name) || isImageName(name))
            ++count;
    }
    // A readable listing without any media becomes noMedia, and the listing's detail is kept.
    if (count > 0)
        return {ProbeStatus::ok, count, listing.detail};
    return {ProbeStatus::noMedia, 0, listing.detail};
}

QFuture<ProbeResult> probeSource(MediaHttpClient &client, const PrivateSource &source)
{
    switch (source.type) {
    case SourceType::smb:
        return readyFuture(ProbeResult{ProbeStatus::unsupported, 0, std::nullopt});
    case SourceType::ftp:
        return ftpListing(source).then([](const ListingResult &l) { return probeResultOf(l); });
    case SourceType::http: {
        auto done = startedPromise<ProbeResult>();
        // The client serves as the callback's context, and the promise is fulfilled with the
        // counted result.
        whenFinished(client.list(source), &client, [done](const ListingResult &l) { fulfil(done, probeResultOf(l)); });
        return done->future();
    }
    case SourceType::local:
        break;
    }
    // Only the path is captured; the walk runs on the thread pool, so the caller is not held up.
    return QtConcurrent::run([path = source.path] {
        const std::optional<QString> folder = localFolderOf(path);
        // A network path that no mount makes readable here.
        if (!folder)
            return ProbeResult{ProbeStatus::unsupported, 0, std::nullopt};
        if (!QFileInfo(*folder).isDir())
            return ProbeResult{ProbeStatus::notFound, 0, std::nullopt};
        QList<MediaFile> videos;
        QList<MediaFile> pictures;
        // Videos and pictures are collected in separate passes, both starting at depth 0, and
        // their counts are added.
        collectLocalFiles(*folder, *folder, PrivateKind::video, videos, 0);
        collectLocalFiles(*folder, *folder, PrivateKind::image, pictures, 0);
        const int count = int(videos.size() + pictures.size());
        if (count > 0)
            return ProbeResult{ProbeStatus::ok, count, std::nullopt};
        return ProbeResult{ProbeStatus::noMedia, 0, std::nullopt};
    });
}

QString probeMessage(const ProbeResult &result, SourceType type)
{
    const auto l = L::current();
    QString text;
    switch (result.status) {
    case ProbeStatus::ok:
        // The ok message carries the count and never the detail.
        return l->probeOk(result.count);
    case ProbeStatus::noMedia: text = l->probeNoMedia(); break;
    case ProbeStatus::noListing: text = l->probeNoListing(); break;
    case ProbeStatus::authFailed: text = l->probeAuthFailed(); break;
    case ProbeStatus::unreachable: text = l->probeUnreachable(); break;
    case ProbeStatus::notFound:
        text = type == SourceType::local ? l->probeNotFoundLocal() : l->probeNotFoundRemote();
        break;
    case ProbeStatus::unsupported: text = l->probeSmbUnsupported(); break;
    }
    // A non-empty detail goes on a new line in parentheses, e.g. "\n(timeout)".
    if (result.detail && !result.detail->isEmpty())
        text += QStringLiteral("\n(") + *result.detail + QLatin1Char(')');
    return text;
}

QString cleanMediaTitle(const QString &name)
{
    static const QRegularExpression dotsAndUnderscores(QStringLiteral("[._]+"));
    static const QRegularExpression releaseTag(
        QStringLiteral("\\b(1080p|2160p|720p|480p|4k|uhd|hdr|bluray|blu-ray|bdrip|brrip|webrip|web-dl|webdl|hdtv|"
                       "dvdrip|x264|x265|h264|h265|hevc|xvid|aac|ac3|dts|ddp?5[\\s.]?1|atmos|remux|proper|repack|"
                       "extended|unrated|directors?[\\s.]?cut|german|deutsch|englisch|multi|dual|ger[\\s.]?dub|"
                       "subbed|synced|complete|s\\d{1,2}e\\d{1,3})\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression year(QStringLiteral("\\(?(19|20)\\d{2}\\)?"));
    static const QRegularExpression brackets(QStringLiteral("[\\[\\]\\(\\)\\{\\}]"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    static const QRegularExpression trailing(QStringLiteral("[\\-–—:,]+$"));

    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // dot >= 1 keeps a name that begins with its only dot, such as ".hidden", whole.
    QString t = dot >= 1 ? name.left(dot) : name;
    t.replace(dotsAndUnderscores, QStringLiteral(" "));
    const QRegularExpressionMatch tag = releaseTag.match(t);
    // The text is cut at the first tag only when that tag starts at index 3 or later, so a title
    // that begins with a tag word keeps its text. For example, "Film.Name.2010.1080p.mkv" becomes
    // "Film Name 2010 1080p", then "Film Name 2010 ", and after year removal and trimming "Film
    // Name".
    if (tag.hasMatch() && tag.capturedStart() >= 3)
        t = t.left(tag.capturedStart());
    t.replace(year, QStringLiteral(" "));
    t.replace(brackets, QStringLiteral(" "));
    t.replace(spaces, QStringLiteral(" "));
    t = t.trimmed();
    // Dashes, colons and commas left at the end by the cuts are dropped.
    t.replace(trailing, QString());
    t = t.trimmed();
    // When nothing is left, the unchanged name, extension included, is returned.
    return t.isEmpty() ? name : t;
}
