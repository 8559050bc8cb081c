#pragma once
// The twelve sections of the main shell and the rules that decide which of them stand on the
// navigation rail, which under More, and how the access lines join the rail.

#include "core/enums.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <functional>

namespace Sections {
inline constexpr int kCount = 12;
inline constexpr int kStart = 0, kLive = 1, kVod = 2, kSeries = 3, kMediathek = 4, kLibrary = 5,
                     kRecordings = 6, kSettings = 7, kSearch = 8, kMore = 9, kRadio = 10, kSport = 11;
inline constexpr int kLineEntryBase = 100;

QList<int> defaultOrder(); // 0, 8, 1, 2, 3, 9, 7
QString sectionKey(int section);
bool becomesLastContent(int section);   // 0..5 and 8
bool storedAsLastTab(int section);      // 0..3
bool hasDescription(int section);
bool isCatalogue(int section);          // 1, 2, 3

QList<int> parseSectionOrder(const QList<int> &stored);
QList<int> sectionsUnderMore(const QList<int> &order);
QList<int> filterUnderMore(const QList<int> &order, const std::function<bool(int)> &predicate, bool skipStart);
bool isSectionAvailable(int section, bool radioOn);

// The rail's sections: the parsed order without the start page when it is hidden.
QList<int> railSections(const QList<int> &sectionOrder, bool hideStart);
// Indexes of the lines shown in the rail: "leiste" not "0", plus the active line.
QList<int> linesInBar(const QList<QString> &leiste, int activeLine);
QList<int> railEntries(const QList<int> &railSections, bool linesInRail, const QList<int> &bar, int activeLine);
// The entry that stands for a section in an entry list.
int currentEntry(int section, const QList<int> &entries);
// The list the More page shows.
QList<int> moreSections(Optik style, const QList<int> &sectionOrder, bool skipStart, bool radioOn);
// Target of a line switch from the rail.
int lineSwitchTarget(int currentSection, const QList<int> &railSections);
} // namespace Sections

// The section numbers as QML reads them (`Section.Live`, `Section.More`, …); the numbers are
// the ones the profiles store, so they never move.
class Section : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only the section numbers.")
public:
    enum Id {
        Start = Sections::kStart,
        Live = Sections::kLive,
        Movies = Sections::kVod,
        Series = Sections::kSeries,
        BroadcasterLibrary = Sections::kMediathek,
        Library = Sections::kLibrary,
        Recordings = Sections::kRecordings,
        Settings = Sections::kSettings,
        Search = Sections::kSearch,
        More = Sections::kMore,
        Radio = Sections::kRadio,
        Sport = Sections::kSport,
        Count = Sections::kCount,
        // A rail entry of this number or above is an access line: the line's index plus this.
        LineEntryBase = Sections::kLineEntryBase,
    };
    Q_ENUM(Id)
};
