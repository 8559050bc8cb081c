#pragma once
// Deleting all access-line data at once (the hidden key sequence, a provider's wipe order):
// every player stops, the lines go, the first-seen marks and the movie list are cleared and
// the pictures released, then the app restarts at its first screen. Each step is waited for
// and guarded, so a failing step never keeps the others from running.

#include <QFuture>

#include <functional>

class QObject;

struct PanicWipeSteps
{
    std::function<void()> stopAllPlayers;
    std::function<QFuture<void>()> removeAllLines;
    std::function<QFuture<void>()> resetNewItems;
    std::function<void()> clearMovieListCache;
    std::function<void()> releaseImages; // skipped when clearing the movie list failed
    std::function<void()> restartToFirstScreen;
};

// Started without waiting; the future finishes once the last step ran.
QFuture<void> runPanicWipe(const PanicWipeSteps &steps, QObject *context, bool restart = true);
