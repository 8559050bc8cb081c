#pragma once
// The text rules that bridge the feed's names of clubs, competitions and broadcasters and the
// provider's names of channels and programmes: a normal form for club and country names, the
// significant words of a club name, the candidate channels of a fixture from its broadcaster
// names, and how a channel's programme shows a fixture. All of it is stateless.

#include "core/enums.h"
#include "sources/providers/catalogue.h"
#include "sports/sportsfeed.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// One programme of a channel's guide or of the event channels' programme.
struct EventProgrammeEntry
{
    QString title;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text; // the guide's description, or the event programme's competition and sport
};

// Words of a-z and 0-9 separated by single blanks.
QString normaliseClubName(const QString &text);
// The words of the normal form with at least 3 characters that are not ignored club words,
// in order, repeats kept.
QStringList clubWords(const std::optional<QString> &text);
QSet<QString> clubWordSet(const QString &text);
const QStringList &sportWords(Sport sport);
// "Team A - Team B" (also –, —, vs, vs., v, v.), searched anywhere in a title.
const QRegularExpression &homeAwayTitlePattern();

QList<Channel> candidateChannels(const QStringList &broadcasterNames, const QList<Channel> &channels);

// candidateChannels over one channel list for many fixtures: the channels' lower-case names
// and normal forms are made once, and each broadcaster name is looked up once.
class ChannelMatcher
{
public:
    explicit ChannelMatcher(const QList<Channel> &channels);
    QList<Channel> candidates(const QStringList &broadcasterNames);

private:
    const QList<int> &matchesOf(const QString &name);

    const QList<Channel> &m_channels;
    QList<QString> m_lowered;
    QList<QString> m_padded; // " normal form ", made when a short name first needs it
    QHash<QString, QList<int>> m_matches;
};
ChannelEvidence channelEvidence(const SportFixture &fixture, const QList<EventProgrammeEntry> &entries);

// What channelEvidence takes of a fixture, made once for all the guides it is held against.
struct FixtureEvidenceWords
{
    explicit FixtureEvidenceWords(const SportFixture &fixture);
    const SportFixture &fixture;
    QStringList home, away, title, competition;
};
ChannelEvidence channelEvidence(const FixtureEvidenceWords &words, const QList<EventProgrammeEntry> &entries);
