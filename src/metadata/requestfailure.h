#pragma once
// A failed request of the film-data service (or of a provider, as the collectors hand it to
// the service brake): how it failed, the status of an answer outside 200..299, and the host
// the request went to, so the brake can tell whose failure it was.

#include "core/httpclient.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct RequestFailure
{
    enum class Kind {
        Http,     // the request failed: `http` tells how, `status` holds the answer's status
        BadReply, // an answer that is not JSON, or a list of the wrong type
        Canceled, // the job went away before the answer
    };

    Kind kind = Kind::Canceled;
    HttpError http = HttpError::Canceled;
    int status = 0;
    QString host;                                 // empty when no request was sent
    QString text = QStringLiteral("abgebrochen"); // masked; safe to log
    QByteArray body;                              // the answer, if any; never log or show it

    // An answer with a status outside 200..299.
    bool isStatus() const { return kind == Kind::Http && http == HttpError::Status; }

    static RequestFailure fromResponse(const HttpResponse &response, const QString &host);
    static RequestFailure badReply(const QString &reason, const QString &host);
};

// The result of one film-data call. A default-made result is a failure, so a job that went
// away can never pass for an empty answer.
template <typename T>
struct TmdbResult
{
    T value{};
    std::optional<RequestFailure> failure = RequestFailure{};

    bool ok() const { return !failure.has_value(); }
    static TmdbResult success(T v) { return TmdbResult{std::move(v), std::nullopt}; }
    static TmdbResult fail(RequestFailure f) { return TmdbResult{T{}, std::move(f)}; }
};
