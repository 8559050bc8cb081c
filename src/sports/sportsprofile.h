#pragma once
// What the sports services read and write of the active profile's preferences. The start-up
// hands in the one over the profile store; tests use a plain one.

#include "sports/sportsfeed.h"

#include <QStringList>

#include <optional>

struct SportsPrefs
{
    std::optional<QString> tickerMode; // the stored name, none when never chosen
    QStringList sports;                // stored sport names; empty: none chosen
    SportSelection leagues;            // empty: every league
    QStringList clubs;                 // favourite clubs
    bool tickerGoals = true;           // goal alerts
};

class SportsProfile
{
public:
    virtual ~SportsProfile() = default;
    // Read again at every use: a switch of profile takes effect at the next one.
    virtual SportsPrefs sportsPrefs() const = 0;
    // Whether a fixture of that league counts for the selection (an edition country chosen as
    // a whole takes in other countries' leagues as well).
    virtual bool isLeagueSelected(const QString &country, const QString &league, const QString &edition) const = 0;
    virtual void setSportLeagues(const SportSelection &selection) = 0;
};
