// The guide grid's geometry: the window, the hour ruler with the date at midnight, the cells
// of a row (gaps, clipping at both edges, programmes shorter than a minute, overlaps), the
// channel order with the selected channel first, and keeping a span in view.
#include "live/guide/guidelayout.h"

#include <QtTest>

namespace {
// Builds local wall time on a given day of one fixed month, so windows and labels follow the local
// clock.
qint64 at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}
Programme programme(qint64 start, qint64 end, const QString &title = QStringLiteral("P"))
{
    return Programme{title, start, end, std::nullopt};
}
Channel channel(int id)
{
    Channel c;
    c.id = id;
    c.name = QStringLiteral("Channel %1").arg(id);
    return c;
}
// "title@x+width" for each cell, in order.
QString describe(const guide::Row &row)
{
    QStringList out;
    // c.programme indexes row.programmes, whose order can differ from the input list, as the
    // "sorted by start" row shows.
    for (const guide::Cell &c : row.cells)
        out << QStringLiteral("%1@%2+%3").arg(row.programmes.at(c.programme).title).arg(c.x).arg(c.width);
    return out.join(QLatin1Char(' '));
}
} // namespace

using Programmes = QList<Programme>;

class TestGuideLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowAndRuler()
    {
        // Opened at 14:37 on the 23rd: 13:00 to 16:00 of the next day, 8,100 px wide.
        const guide::Window w = guide::windowAt(at(23, 14, 37, 12));
        // The window starts at the full hour before the opening hour and ends 27 hours later, at
        // 16:00 of the next day.
        QCOMPARE(w.startMs, at(23, 13, 0));
        QCOMPARE(w.endMs, at(24, 16, 0));
        // 27 hours at 300 px each gives 8,100 px, which is 5 px a minute.
        QCOMPARE(guide::areaWidth(w), 8100);
        // 14:37:59 is 97 whole minutes after 13:00 once the seconds are dropped: 97 × 5 = 485.
        QCOMPARE(guide::xOf(w, at(23, 14, 37, 59)), 97 * 5);
        // Half a minute before the start truncates to 0 instead of flooring to -5.
        QCOMPARE(guide::xOf(w, at(23, 12, 59, 30)), 0); // cut toward zero
        const QList<guide::HourSlot> hours = guide::hourSlots(w);
        QCOMPARE(hours.size(), 27);
        QCOMPARE(hours.first().label, QStringLiteral("13:00"));
        QCOMPARE(hours.at(1).x, 300);
        // Slot 11 is 13 + 11 = 24 h, midnight, the only label in this window that carries the day.
        QCOMPARE(hours.at(11).label, QStringLiteral("24.12. 00:00"));
        QCOMPARE(hours.at(12).label, QStringLiteral("01:00"));
        // Slot 26 is 13 + 26 = 39 h, which is 15:00 of the next day; its hour ends with the
        // window.
        QCOMPARE(hours.last().label, QStringLiteral("15:00"));
    }

    void cells_data()
    {
        QTest::addColumn<Programmes>("programmes");
        QTest::addColumn<QString>("cells");
        // 12:30–13:30 is cut at 13:00, giving x 0 and 30 minutes × 5 = 150 px.
        QTest::newRow("clipped at the left edge") << Programmes{programme(at(23, 12, 30), at(23, 13, 30), "A")}
                                                  << "A@0+150";
        // Old ends exactly at the window start and gets no cell. B at 13:10 starts 10 × 5 = 50 px
        // in, leaving a gap.
        QTest::newRow("gap after an earlier programme")
            << Programmes{programme(at(23, 12, 0), at(23, 13, 0), "Old"), programme(at(23, 13, 10), at(23, 13, 40), "B")}
            << "B@50+150";
        QTest::newRow("sorted by start")
            << Programmes{programme(at(23, 14, 0), at(23, 15, 0), "C"), programme(at(23, 13, 0), at(23, 14, 0), "B")}
            << "B@0+300 C@300+300";
        // The 40 s programme gets no cell, and B keeps its own place at 13:40, 200 px. A ends at
        // 100, so a 100 px gap follows.
        QTest::newRow("shorter than a minute: no cell, no gap of its own")
            << Programmes{programme(at(23, 13, 0), at(23, 13, 20), "A"), programme(at(23, 13, 30), at(23, 13, 30, 40), "Tiny"),
                          programme(at(23, 13, 40), at(23, 14, 0), "B")}
            << "A@0+100 B@200+100";
        // B starts at 13:30, which is 150 px, but it is placed at A's end, 300, and keeps the
        // width of its 60 minutes.
        QTest::newRow("overlap follows without a gap")
            << Programmes{programme(at(23, 13, 0), at(23, 14, 0), "A"), programme(at(23, 13, 30), at(23, 14, 30), "B")}
            << "A@0+300 B@300+300";
        // Starting 26 h after 13:00 gives 7,800 px; cut at 16:00, the cell keeps 300 px.
        QTest::newRow("clipped at the right edge")
            << Programmes{programme(at(24, 15, 0), at(24, 18, 0), "Late")} << "Late@7800+300";
        // Ending exactly at the window start and starting exactly at its end both count as
        // outside.
        QTest::newRow("outside the window on both sides")
            << Programmes{programme(at(23, 10, 0), at(23, 13, 0), "Ended"), programme(at(24, 16, 0), at(24, 17, 0), "Later")}
            << "";
        // 23:30 is 10.5 h after 13:00, giving 3,150 px; the 75 minutes to 00:45 give 375 px.
        QTest::newRow("across midnight")
            << Programmes{programme(at(23, 23, 30), at(24, 0, 45), "Night")} << "Night@3150+375";
    }
    void cells()
    {
        QFETCH(Programmes, programmes);
        QFETCH(QString, cells);
        // Every row uses the window opened at 14:37, which runs from 13:00 to 16:00 of the next
        // day.
        QCOMPARE(describe(guide::layoutRow(programmes, guide::windowAt(at(23, 14, 37)))), cells);
    }

    void selectedFirst_data()
    {
        QTest::addColumn<std::optional<int>>("selected");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("none") << std::optional<int>() << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // The list is rotated: from the selected channel to the end, then the channels before it.
        QTest::newRow("the fifth of ten") << std::optional<int>(5) << QList<int>{5, 6, 7, 8, 9, 10, 1, 2, 3, 4};
        QTest::newRow("already first") << std::optional<int>(1) << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // An id not in the list leaves the order unchanged.
        QTest::newRow("not in the list") << std::optional<int>(42) << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }
    void selectedFirst()
    {
        QFETCH(std::optional<int>, selected);
        QFETCH(QList<int>, order);
        QList<Channel> channels;
        for (int i = 1; i <= 10; ++i)
            channels << channel(i);
        QList<int> ids;
        for (const Channel &c : guide::channelsSelectedFirst(channels, selected))
            ids << c.id;
        QCOMPARE(ids, order);
    }

    void keepInView_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("expected");
        // The view is 1000 wide and the largest offset is 7100. 400–600 lies within 300–1300, so
        // the offset stays.
        QTest::newRow("visible: stays") << 300.0 << 400.0 << 600.0 << 300.0;
        // A span left of the view brings its start to the left edge.
        QTest::newRow("left of the view") << 300.0 << 100.0 << 200.0 << 100.0;
        // A span past the right edge is aligned to that edge: 1400 - 1000 = 400.
        QTest::newRow("right of the view") << 300.0 << 1200.0 << 1400.0 << 400.0;
        QTest::newRow("wider than the view: its start") << 300.0 << 500.0 << 2000.0 << 500.0;
        // 8100 - 1000 = 7100, which is also the largest offset.
        QTest::newRow("never past the end") << 300.0 << 7900.0 << 8100.0 << 7100.0;
    }
    void keepInView()
    {
        QFETCH(double, offset);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, expected);
        QCOMPARE(guide::keepInView(offset, 1000, start, end, 7100), expected);
    }
};

QTEST_APPLESS_MAIN(TestGuideLayout)
#include "tst_guidelayout.moc"
