#pragma once
// Moving focus across the shell's borders: into the navigation rail (`focusRail`) and into a
// section (`enterSection`, with its fallbacks categories → content → toolbar → a directional
// search), retried after frames on fixed schedules, each operation with its own generation
// so that a newer request ends older ones. Give-ups are logged under "NAVIGATION: ".
//
// The shell supplies what these need to know about it through ShellFocusHost.

#include <QObject>
#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

class ShellFocusHost
{
public:
    virtual ~ShellFocusHost() = default;
    virtual bool isMounted() const = 0;
    // The shell's page is the top-most page of the navigation stack.
    virtual bool isTopPage() const = 0;
    virtual int currentSection() const = 0;
    // The rail's entries in order (sections, and 100 + i for access line i).
    virtual QList<int> railEntries() const = 0;
    // The rail entry that stands for a section (Part of the rail's own logic).
    virtual int currentEntry(int section) const = 0;
    virtual QQuickItem *railNode(int entry) const = 0;
    virtual QString sectionKey(int section) const = 0;
    // Shows the rail when it is hidden.
    virtual void showRail() = 0;
    // The focus region that encloses the shell (for the directional search).
    virtual QQuickItem *shellScope() const = 0;
    virtual QQuickWindow *window() const = 0;
};

class ShellFocus : public QObject
{
    Q_OBJECT
public:
    explicit ShellFocus(ShellFocusHost *host, QObject *parent = nullptr);

    enum class Ziel { kategorien, inhalt, symbolleiste, richtungssuche };
    // The steps of a section entry's try with `triesLeft` remaining (16 down to 1).
    static QList<Ziel> planEntrySteps(const QString &key, int triesLeft);

    void focusRail(bool first = false);
    void enterSection(int section);
    void focusSectionAfterSwitch(int section);
    bool focusSectionOnce(int section);
    // The rail entry whose node holds the primary focus, or -1.
    int railFocusedEntry() const;

    int railGeneration() const { return m_railGeneration; }
    int entryGeneration() const { return m_entryGeneration; }

private:
    void railTry(int generation, bool first, int triesLeft);
    void entryTry(int generation, int section, int triesLeft);
    void entryRetry(int generation, int section, int triesLeft);
    bool shellUsable() const;

    ShellFocusHost *m_host;
    int m_railGeneration = 0;
    int m_entryGeneration = 0;
};
