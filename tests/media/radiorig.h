#pragma once
// A loopback radio directory and station server, as the radio screen tests and the end-to-end
// test share them: searches by country, tag and name answer from a small table of stations
// whose streams send ICY titles.
#include "support/httpserver.h"
#include "support/icystream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

struct RadioRig
{
    HttpServerFixture directory;
    HttpServerFixture streams;
    QByteArray mp3;

    // Stations of a search: `count` of them named "<prefix> <n>", the first `live` ones with
    // a stream that sends titles, the others with a stream that is gone.
    QByteArray stations(const QString &prefix, int count, int bitrateBase = 64) const
    {
        QJsonArray out;
        for (int i = 1; i <= count; ++i) {
            QJsonObject s{{"stationuuid", QStringLiteral("%1-%2").arg(prefix.toLower()).arg(i)},
                          {"name", QStringLiteral("%1 %2").arg(prefix).arg(i)},
                          {"url_resolved", streams.url(i == 1 ? QStringLiteral("/live") : QStringLiteral("/gone")).toString()},
                          {"codec", "MP3"},
                          {"bitrate", bitrateBase * i},
                          {"country", "Germany"}};
            out.append(s);
        }
        return QJsonDocument(out).toJson(QJsonDocument::Compact);
    }

    bool start()
    {
        mp3 = icystream::makeMp3(30);
        if (mp3.isEmpty() || !directory.start() || !streams.start())
            return false;
        streams.addRoute("GET", QStringLiteral("/live"), icystream::icyResponse(mp3, [](int block) {
                             return block < 2 ? QByteArray("Artist - First") : QByteArray("Artist - Second");
                         }));
        streams.addRoute("GET", QStringLiteral("/gone"), HttpServerFixture::Response(404, "not here"));
        directory.setFallback([this](const HttpServerFixture::Request &r) {
            if (r.path == QLatin1String("/json/stations/search")) {
                if (r.query.queryItemValue(QStringLiteral("countrycode")) == QLatin1String("DE"))
                    return HttpServerFixture::Response::json(stations(QStringLiteral("Berlin"), 3));
                if (r.query.queryItemValue(QStringLiteral("tag")) == QLatin1String("classical"))
                    return HttpServerFixture::Response::json(stations(QStringLiteral("Klassik"), 4));
                if (r.query.queryItemValue(QStringLiteral("name")) == QLatin1String("ab"))
                    return HttpServerFixture::Response::json(stations(QStringLiteral("Abba"), 1));
                return HttpServerFixture::Response::json("[]");
            }
            if (r.path.startsWith(QLatin1String("/json/stations/byuuid/"))) {
                const QString id = r.path.mid(int(qstrlen("/json/stations/byuuid/")));
                if (!id.startsWith(QLatin1String("old-")))
                    return HttpServerFixture::Response::json("[]");
                QJsonObject s{{"stationuuid", id}, {"name", QStringLiteral("Old ") + id.mid(4)},
                              {"url_resolved", streams.url(QStringLiteral("/live")).toString()}};
                return HttpServerFixture::Response::json(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact));
            }
            return HttpServerFixture::Response::json("{\"ok\":true}");
        });
        return true;
    }
};
