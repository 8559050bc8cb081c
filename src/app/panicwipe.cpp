/*
 * Runs the wipe's steps one after another: each step returns a future, and the next step starts
 * only when that future finishes. The step list and the result promise are held in shared pointers
 * captured by every continuation, so they live until the chain ends. Void callbacks are wrapped as
 * steps that finish at once.
 */
#include "app/panicwipe.h"

#include "core/futures.h"
#include "core/log.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace {
using Step = std::function<QFuture<void>()>;

// A step that throws when called counts as finished, so the chain goes on to the next step.
QFuture<void> guarded(const Step &step)
{
    try {
        return step();
    } catch (...) {
        return readyFuture();
    }
}

void runFrom(std::shared_ptr<QList<Step>> steps, int index, QPointer<QObject> context,
             std::shared_ptr<QPromise<void>> done)
{
    // The promise also finishes early when the context object is gone, and the remaining steps are
    // then skipped.
    if (index >= steps->size() || !context) {
        done->finish();
        return;
    }
    // A failed asynchronous step finishes its future too; its error is not looked at.
    whenFinished(guarded(steps->at(index)), context.data(),
                 [steps, index, context, done] { runFrom(steps, index + 1, context, done); });
}

Step sync(std::function<void()> f)
{
    return [f] {
        if (f)
            f();
        return readyFuture();
    };
}
} // namespace

QFuture<void> runPanicWipe(const PanicWipeSteps &s, QObject *context, bool restart)
{
    appendLog(QStringLiteral("PANIK ausgeloest: alle Line-Daten werden geloescht"));
    auto steps = std::make_shared<QList<Step>>();
    steps->append(sync(s.stopAllPlayers));
    steps->append([f = s.removeAllLines] { return f ? f() : readyFuture(); });
    steps->append([f = s.resetNewItems] { return f ? f() : readyFuture(); });
    // One guard for both: when the movie list cannot be cleared the pictures stay too.
    steps->append(sync([clear = s.clearMovieListCache, release = s.releaseImages] {
        if (clear)
            clear();
        if (release)
            release();
    }));
    if (restart)
        steps->append(sync(s.restartToFirstScreen));
    auto done = startedPromise<void>();
    runFrom(steps, 0, context, done);
    return done->future();
}
