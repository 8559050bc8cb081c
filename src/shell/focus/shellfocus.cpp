/*
 * Drives focus into the rail and into sections through retry loops. Each public request bumps a
 * generation counter and schedules a try after the next frame. Each try checks the generation and
 * the host's state before acting, so a newer request or a page change ends older chains. A try
 * that gets no result re-arms itself through the clock and another frame, counting triesLeft down;
 * the last try logs instead of retrying.
 */
#include "shell/focus/shellfocus.h"

#include "core/clock.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"
#include "shell/focus/focusutil.h"

#include <QQuickWindow>

namespace {
// Rail: up to 12 tries 200 ms apart. Section entry: up to 16 tries 250 ms apart. Each try also
// waits for a frame.
constexpr int kRailTries = 12;
constexpr int kRailPauseMs = 200;
constexpr int kEntryTries = 16;
constexpr int kEntryPauseMs = 250;

bool usable(const QQuickItem *node)
{
    return node && FocusUtil::canTakeFocus(node);
}

void logLine(const QString &line)
{
    FocusEnvironment::instance()->log(line);
}
} // namespace

ShellFocus::ShellFocus(ShellFocusHost *host, QObject *parent) : QObject(parent), m_host(host) {}

bool ShellFocus::shellUsable() const
{
    return m_host->isMounted() && m_host->isTopPage();
}

int ShellFocus::railFocusedEntry() const
{
    QQuickItem *focus = FocusUtil::primaryFocus(m_host->window());
    if (!focus)
        return -1;
    // Checks entries in rail order and returns the first whose node contains the focus.
    for (int entry : m_host->railEntries())
        if (FocusUtil::contains(m_host->railNode(entry), focus))
            return entry;
    return -1;
}

// ---- focusRail ----

void ShellFocus::focusRail(bool first)
{
    // Incrementing invalidates any rail chain still running.
    const int generation = ++m_railGeneration;
    m_host->showRail();
    FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, first] {
        railTry(generation, first, kRailTries);
    });
}

void ShellFocus::railTry(int generation, bool first, int triesLeft)
{
    if (generation != m_railGeneration || !shellUsable())
        return;
    const QList<int> entries = m_host->railEntries();
    // first picks the rail's first entry when there is one; otherwise the entry that stands for
    // the current section.
    const int target = first && !entries.isEmpty() ? entries.first()
                                                   : m_host->currentEntry(m_host->currentSection());
    auto retry = [this, generation, first, triesLeft] {
        FocusEnvironment::instance()->clock()->singleShot(kRailPauseMs, this, [this, generation, first, triesLeft] {
            FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, first, triesLeft] {
                railTry(generation, first, triesLeft - 1);
            });
        });
    };
    QQuickItem *node = m_host->railNode(target);
    // The node may not exist or be in the window yet while the rail is appearing.
    if (!node || !node->window()) {
        if (triesLeft > 1)
            retry();
        else
            logLine(QStringLiteral("NAVIGATION: Leiste liess sich nicht besetzen (Eintrag %1 noch nicht im Baum)")
                        .arg(target));
        return;
    }
    node->forceActiveFocus(Qt::OtherFocusReason);
    // Forced focus can be taken away again by the time the frame is drawn, so success is checked
    // afterwards.
    FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, triesLeft, retry] {
        if (generation != m_railGeneration)
            return;
        if (railFocusedEntry() >= 0)
            return;
        if (realNodeHoldsFocus(m_host->window()))
            return; // the user, or another request, put the focus elsewhere
        if (triesLeft > 1)
            retry();
        else
            logLine(QStringLiteral("NAVIGATION: Leiste liess sich nicht besetzen (Anforderung verpufft)"));
    });
}

// ---- entering a section ----

QList<ShellFocus::Ziel> ShellFocus::planEntrySteps(const QString &key, int triesLeft)
{
    // The last try allows every step, ending with the directional search.
    if (triesLeft <= 1)
        return {Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste, Ziel::richtungssuche};
    // Sections with a category list wait for it: their content alone is no entry.
    if (key == u"live" || key == u"vod" || key == u"series" || key == u"radio")
        return {Ziel::kategorien};
    // E.g. with 16 tries, tries 16 to 13 skip the toolbar, which gives categories and content time
    // to appear before settling for the toolbar.
    if (triesLeft > 12)
        return {Ziel::kategorien, Ziel::inhalt};
    return {Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste};
}

bool ShellFocus::focusSectionOnce(int section)
{
    const QString key = m_host->sectionKey(section);
    FocusRegistry *reg = FocusRegistry::instance();
    // One pass with no retries and no TV-mode check: categories, then content, then the toolbar.
    if (reg->focusCategories(key) || reg->focusContent(key))
        return true;
    QQuickItem *toolbar = reg->toolbarNode(key);
    if (usable(toolbar)) {
        toolbar->forceActiveFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void ShellFocus::focusSectionAfterSwitch(int section)
{
    FocusUtil::afterNextFrame(m_host->window(), this, [this, section] {
        if (!m_host->isMounted())
            return;
        QQuickItem *focus = FocusUtil::primaryFocus(m_host->window());
        // Leaves focus alone when it already rests on a usable control; acts only when focus is
        // missing, unusable or on a scope.
        if (focus && usable(focus) && !(focus->flags() & QQuickItem::ItemIsFocusScope))
            return;
        focusSectionOnce(section);
    });
}

void ShellFocus::enterSection(int section)
{
    if (!FocusEnvironment::instance()->tvMode())
        return;
    const int generation = ++m_entryGeneration;
    FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, section] {
        entryTry(generation, section, kEntryTries);
    });
}

void ShellFocus::entryRetry(int generation, int section, int triesLeft)
{
    FocusEnvironment::instance()->clock()->singleShot(kEntryPauseMs, this, [this, generation, section, triesLeft] {
        FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, section, triesLeft] {
            entryTry(generation, section, triesLeft - 1);
        });
    });
}

void ShellFocus::entryTry(int generation, int section, int triesLeft)
{
    // A stale generation, a section change or another page on top ends the chain without logging.
    if (generation != m_entryGeneration || !m_host->isMounted()
        || m_host->currentSection() != section || !m_host->isTopPage())
        return;
    const QString key = m_host->sectionKey(section);
    FocusRegistry *reg = FocusRegistry::instance();
    bool succeeded = false;
    // Steps run in plan order and stop at the first success.
    for (Ziel step : planEntrySteps(key, triesLeft)) {
        switch (step) {
        case Ziel::kategorien:
            succeeded = reg->focusCategories(key);
            break;
        case Ziel::inhalt:
            succeeded = reg->focusContent(key);
            break;
        case Ziel::symbolleiste:
            if (QQuickItem *toolbar = reg->toolbarNode(key); usable(toolbar)) {
                toolbar->forceActiveFocus(Qt::OtherFocusReason);
                succeeded = true;
            }
            break;
        case Ziel::richtungssuche: {
            logLine(QStringLiteral("NAVIGATION: %1 liess sich nicht betreten — weder Kategorien noch Inhalt noch Symbolleiste")
                        .arg(key));
            // Held in a QPointer, since the remembered item may be deleted before the frame check.
            QPointer<QQuickItem> remembered(FocusUtil::primaryFocus(m_host->window()));
            QQuickItem *scope = m_host->shellScope();
            QQuickItem *focused = remembered;
            // Only a control strictly inside the shell scope is moved, one step toward the
            // content.
            if (scope && focused && FocusUtil::contains(scope, focused) && focused != scope)
                FocusUtil::moveFocus(focused, FocusUtil::directionToContent(), scope);
            FocusUtil::afterNextFrame(m_host->window(), this, [this, remembered] {
                if (!m_host->isMounted())
                    return;
                QQuickItem *now = FocusUtil::primaryFocus(m_host->window());
                // Success means focus now sits on a different usable item that is not a scope;
                // otherwise focus goes back to the rail's current entry.
                if (now && now != remembered && usable(now)
                    && !(now->flags() & QQuickItem::ItemIsFocusScope))
                    return;
                logLine(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
                focusRail(false);
            });
            return;
        }
        }
        if (succeeded)
            break;
    }
    if (succeeded) {
        FocusUtil::afterNextFrame(m_host->window(), this, [this, generation, section, triesLeft, key] {
            if (generation != m_entryGeneration)
                return;
            // A step can report success while focus stays on the section's rail entry; that counts
            // as a failure, and the entry is retried.
            if (railFocusedEntry() == m_host->currentEntry(section) && railFocusedEntry() >= 0) {
                logLine(QStringLiteral("NAVIGATION: %1 meldete Erfolg, Fokus blieb in der Leiste — neuer Anlauf (%2 uebrig)")
                            .arg(key)
                            .arg(triesLeft));
                if (triesLeft > 1)
                    entryRetry(generation, section, triesLeft);
            }
        });
        return;
    }
    // entryRetry subtracts one, so this retry and the success-path retry share the same countdown.
    if (triesLeft > 1)
        entryRetry(generation, section, triesLeft);
}
