/*
 * Keeps an application-wide list of ticker bar states that are both mounted and active, and routes
 * each shown text to the one appended last. A bar joins the list when it turns active while still
 * mounted, and it leaves the list when it turns inactive, is unmounted or is destroyed. showText
 * stores the text and its padded width. startRun then computes the scroll time from the laid-out
 * strip width, once per text, and runCompleted clears the text so the strip collapses. The view
 * follows textChanged, runPrepared and stopRun.
 */
#include "shell/main/tickerbar.h"

#include <QFontMetricsF>

#include <cmath>

namespace {
QList<QPointer<TickerBarState>> &bars()
{
    static QList<QPointer<TickerBarState>> list;
    return list;
}
void prune()
{
    // Drops entries whose bar is gone, so that last() below never hands a text to a destroyed
    // object.
    bars().removeAll(QPointer<TickerBarState>());
}
} // namespace

namespace TickerBar {

bool show(const QString &text)
{
    prune();
    if (bars().isEmpty())
        return false;
    bars().last()->showText(text);
    return true;
}

bool isShown()
{
    prune();
    return !bars().isEmpty();
}

bool onTickerText(const QString &text)
{
    return show(text);
}

QFont textFont()
{
    QFont font;
    font.setPixelSize(19);
    font.setWeight(QFont::DemiBold);
    return font;
}

int runDurationMs(double stripWidth, double textWidth)
{
    // Time to cross the strip plus the text's own width at kSpeed. Strip 960 and text 240 give
    // 1200 / 120 = 10 s = 10000 ms. Strip 300 and text 100 give 3333 ms, which is clamped up to
    // 5000.
    const double ms = std::round((stripWidth + textWidth) / TickerBarState::kSpeed * 1000.0);
    return int(std::clamp(ms, double(TickerBarState::kMinRunMs), double(TickerBarState::kMaxRunMs)));
}

const QList<QPointer<TickerBarState>> &registry()
{
    prune();
    return bars();
}

} // namespace TickerBar

TickerBarState::TickerBarState(QObject *parent) : QObject(parent)
{
    registerSelf();
}

TickerBarState::~TickerBarState()
{
    bars().removeAll(this);
}

void TickerBarState::setActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    registerSelf();
    emit activeChanged();
}

void TickerBarState::registerSelf()
{
    // Removing first keeps each bar in the list at most once and moves a re-activated bar to the
    // end, where show() finds it.
    bars().removeAll(this);
    if (!m_active || !m_mounted)
        return;
    bars().append(this);
}

void TickerBarState::unmount()
{
    m_mounted = false;
    bars().removeAll(this);
}

double TickerBarState::measureText(const QString &text)
{
    return QFontMetricsF(TickerBar::textFont()).horizontalAdvance(text) + 2 * kInset;
}

void TickerBarState::showText(const QString &text)
{
    if (!m_mounted)
        return;
    // The running scroll is halted before the text is replaced, so it never continues with the new
    // width.
    emit stopRun();
    m_text = text;
    m_textWidth = measureText(text);
    m_runStarted = false;
    emit textChanged();
}

void TickerBarState::startRun(double width)
{
    // A later layout pass for the same text does not restart the run; zero width or no text
    // prepares nothing.
    if (m_runStarted || width <= 0 || !m_text)
        return;
    m_runStarted = true;
    m_durationMs = TickerBar::runDurationMs(width, m_textWidth);
    emit runPrepared();
}

void TickerBarState::runCompleted()
{
    if (!m_mounted)
        return;
    // Clearing the optional, not just the string, makes hasText false so the strip collapses.
    m_text.reset();
    m_runStarted = false;
    emit textChanged();
}
