#pragma once
// How provider calls report their outcome. A call's future always carries one of these;
// a default-made result is a failure (a call whose client went away ends as cancelled),
// so no caller can take a lost answer for an empty list.

#include "core/futures.h"
#include "core/httpclient.h"

#include <QString>

#include <memory>

struct ProviderError
{
    enum class Kind {
        None,
        Http,         // the request failed: `http` tells how
        CapRefused,   // the request cap refused it; nothing was sent
        BadReply,     // the reply could not be read (malformed JSON, a field of the wrong type)
        NoCategories, // the provider sent no categories twice
        NotAvailable, // the line's kind has no source in this build
    };
    static constexpr const char *kCapRefusedText = "Notaus: zu viele Anfragen an den Anbieter";

    Kind kind = Kind::Http;
    HttpError http = HttpError::Canceled; // CapRefused also reads as a cancelled request
    int status = 0;
    QString action;                       // NoCategories: the action whose list stayed empty
    QString text = QStringLiteral("abgebrochen"); // masked; safe to log and to show
    // Http with a server answer: the start of its body (a challenge page names its code
    // there). Not masked: read it, never show or log it.
    QByteArray body;
    static constexpr qsizetype kKeptBodyBytes = 16 * 1024;

    bool ok() const { return kind == Kind::None; }
    bool refused() const { return kind == Kind::CapRefused; }

    static ProviderError none();
    static ProviderError fromResponse(const HttpResponse &response);
    static ProviderError capRefused();
    static ProviderError badReply(const QString &reason);
    static ProviderError noCategories(const QString &action);
    static ProviderError notAvailable(const QString &what);
};

template <typename T>
struct ProviderResult
{
    T value{};
    ProviderError error;

    bool ok() const { return error.ok(); }
    static ProviderResult success(T v) { return ProviderResult{std::move(v), ProviderError::none()}; }
    static ProviderResult failure(ProviderError e) { return ProviderResult{T{}, std::move(e)}; }
};

// A result read from another: the value picked from a success, the error passed on. The
// keep-alive holds the source that owns the pick until it has run.
template <typename T, typename In, typename F>
QFuture<ProviderResult<T>> pickFromResult(const QFuture<ProviderResult<In>> &source, QObject *context,
                                          std::shared_ptr<const void> keepAlive, F &&pick)
{
    using R = ProviderResult<T>;
    auto promise = startedPromise<R>();
    whenFinished(source, context,
                 [keepAlive = std::move(keepAlive), promise, pick = std::forward<F>(pick)](const ProviderResult<In> &r) {
                     fulfil(promise, r.ok() ? R::success(pick(r.value)) : R::failure(r.error));
                 });
    return promise->future();
}

