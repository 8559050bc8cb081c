/*
 * Pure functions on section numbers and entry lists. parseSectionOrder cleans a stored order,
 * sectionsUnderMore and filterUnderMore list what an order leaves out, railSections and
 * railEntries build the rail's entries, and currentEntry and lineSwitchTarget pick one of them.
 * Any entry of kLineEntryBase or more is a line index plus that base.
 */
#include "shell/main/sections.h"

namespace Sections {

QList<int> defaultOrder()
{
    return {kStart, kSearch, kLive, kVod, kSeries, kMore, kSettings};
}

QString sectionKey(int section)
{
    static const char *const keys[kCount] = {"start", "live", "vod", "series", "mediathek", "library",
                                            "recordings", "settings", "search", "weitere", "radio", "sport"};
    // Any number outside 0..11 gives "settings".
    if (section < 0 || section >= kCount)
        return QStringLiteral("settings");
    return QString::fromLatin1(keys[section]);
}

bool becomesLastContent(int section)
{
    return (section >= 0 && section <= 5) || section == kSearch;
}

bool storedAsLastTab(int section)
{
    return section >= 0 && section <= 3;
}

bool hasDescription(int section)
{
    return section >= 0 && section < kCount && section != kStart && section != kSettings && section != kMore;
}

bool isCatalogue(int section)
{
    return section == kLive || section == kVod || section == kSeries;
}

QList<int> parseSectionOrder(const QList<int> &stored)
{
    if (stored.isEmpty())
        return defaultOrder();
    QList<int> out;
    for (int v : stored) {
        // Settings and More are dropped wherever they stand and appended at the end, and
        // out-of-range values vanish, so {8, 9, 1, 7, 15} becomes {8, 1, 9, 7}.
        if (v >= 0 && v < kCount && v != kSettings && v != kMore)
            out.append(v);
    }
    out << kMore << kSettings;
    return out;
}

QList<int> sectionsUnderMore(const QList<int> &order)
{
    static const QList<int> canonical = {0, 8, 1, 2, 3, 4, 10, 5, 6, 11, 9, 7};
    QList<int> out;
    // The canonical list fixes the order of the More page; sections already in the order and More
    // itself are left out.
    for (int s : canonical) {
        if (s != kMore && !order.contains(s))
            out.append(s);
    }
    return out;
}

QList<int> filterUnderMore(const QList<int> &order, const std::function<bool(int)> &predicate, bool skipStart)
{
    QList<int> out;
    // The order is parsed first, so More and Settings never come out of it.
    for (int s : sectionsUnderMore(parseSectionOrder(order))) {
        if (skipStart && s == kStart)
            continue;
        if (predicate(s))
            out.append(s);
    }
    return out;
}

bool isSectionAvailable(int section, bool radioOn)
{
    if (section == kMediathek)
        return false;
    if (section == kRadio)
        return radioOn;
    return section >= 0 && section < kCount;
}

QList<int> railSections(const QList<int> &sectionOrder, bool hideStart)
{
    const QList<int> order = sectionOrder.isEmpty() ? defaultOrder() : sectionOrder;
    QList<int> out;
    for (int s : order) {
        if (hideStart && s == kStart)
            continue;
        out.append(s);
    }
    return out;
}

QList<int> linesInBar(const QList<QString> &leiste, int activeLine)
{
    QList<int> out;
    for (int i = 0; i < leiste.size(); ++i) {
        // The active line is kept even when its "leiste" value is "0", so railEntries can place
        // the catalogue after it.
        if (leiste.at(i) != QLatin1String("0") || i == activeLine)
            out.append(i);
    }
    return out;
}

QList<int> railEntries(const QList<int> &sections, bool linesInRail, const QList<int> &bar, int activeLine)
{
    // Fewer than two lines, or lines kept off the rail, leave the sections unchanged.
    if (!linesInRail || bar.size() < 2)
        return sections;
    QList<int> catalogue;
    for (int s : sections) {
        if (isCatalogue(s))
            catalogue.append(s);
    }
    if (catalogue.isEmpty())
        return sections;
    QList<int> out;
    bool written = false;
    for (int s : sections) {
        if (!isCatalogue(s)) {
            out.append(s);
            continue;
        }
        if (written)
            continue;
        written = true;
        for (int j : bar) {
            out.append(kLineEntryBase + j);
            if (j == activeLine)
                out.append(catalogue);
        }
    }
    return out;
}

int currentEntry(int section, const QList<int> &entries)
{
    const QList<int> list = entries.isEmpty() ? defaultOrder() : entries;
    if (list.contains(section))
        return section;
    if (list.contains(kMore))
        return kMore;
    return list.first();
}

QList<int> moreSections(Optik style, const QList<int> &sectionOrder, bool skipStart, bool radioOn)
{
    // Outside klassisch the base is fixed, which leaves {8, 4, 10, 5, 6, 11} under More.
    // Availability then drops 4, and also 10 when radio is off.
    const QList<int> base = style == Optik::klassisch ? sectionOrder : QList<int>{0, 1, 2, 3, 7, 9};
    return filterUnderMore(base, [radioOn](int s) { return isSectionAvailable(s, radioOn); }, skipStart);
}

int lineSwitchTarget(int currentSection, const QList<int> &rail)
{
    if (isCatalogue(currentSection))
        return currentSection;
    for (int s : rail) {
        if (isCatalogue(s))
            return s;
    }
    return kLive;
}

} // namespace Sections
