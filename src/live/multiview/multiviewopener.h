#pragma once
// The way into multiview for a player that hands over what it shows: the live player, the
// movie page and the series page each stop their own player and give multiview one source.

#include "live/multiview/multiviewlayout.h"

class MultiviewOpener
{
public:
    virtual ~MultiviewOpener() = default;
    // False while multiview cannot be opened (not made yet, or already on screen).
    virtual bool multiviewAvailable() const = 0;
    // `replacingPage`: multiview takes the place of the page on top (the live player) instead
    // of covering it (a detail page, which is there again after multiview).
    virtual void openMultiviewWith(const MultiviewSource &source, bool replacingPage) = 0;
};
