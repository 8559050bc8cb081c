#pragma once
// A media file on the loopback server, served the way panels serve their files.

#include "support/httpserver.h"

#include <algorithm>

// Serves `clip` at `path` as the panels' file servers do: with byte ranges, so the player can
// seek.
inline void addClipRoute(HttpServerFixture &server, const QString &path, const QByteArray &clip)
{
    server.addRoute("GET", path, [clip](const HttpServerFixture::Request &r) {
        const QByteArray range = r.header("Range");
        qint64 from = 0;
        if (range.startsWith("bytes="))
            from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        from = std::clamp<qint64>(from, 0, clip.size());
        HttpServerFixture::Response answer(range.isEmpty() ? 200 : 206, clip.mid(from), "video/mp2t");
        answer.headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
        if (!range.isEmpty())
            answer.headers << qMakePair(QByteArray("Content-Range"),
                                        QByteArray("bytes ") + QByteArray::number(from) + '-'
                                            + QByteArray::number(clip.size() - 1) + '/' + QByteArray::number(clip.size()));
        return answer;
    });
}
