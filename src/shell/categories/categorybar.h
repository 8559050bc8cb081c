#pragma once
// The logic of the vertical category list that the live, movie, series and radio screens show
// beside their content: which fixed rows stand above the host's categories, which row shows
// as selected, what the arrow keys do (held keys at most one row per 45 ms, wrap on single
// presses), the 400 ms auto-selection of a rested-on category, entering the bar from the
// shell, and the collapse of the inline form to a strip while the focus is elsewhere.
//
// The bar stores nothing: every choice goes to the host through a signal. CategoryBar.qml
// draws it; the rows are a list model so that a change of the selection or of a count keeps
// the built rows (and the focus in them).

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>

#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusregistry.h"

#include <optional>

class ClockTimer;

class CategoryBarRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { KeyRole = Qt::UserRole + 1, TextRole, IconRole, CountRole, CountBoldRole, SelectedRole, CategoryRole };
    struct Row
    {
        QString key;
        QString text;
        QString icon;
        QString count; // empty: no trailing count
        bool countBold = false;
        bool selected = false;
        bool category = false;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; keeps the built delegates when only texts, counts or flags changed.
    void update(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class CategoryBarState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(FocusEnvironment *environment MEMBER m_env REQUIRED)
    Q_PROPERTY(FocusRegistry *registry MEMBER m_registry REQUIRED)
    Q_PROPERTY(QString section READ section WRITE setSection REQUIRED)
    // Each category: {id, name, count} (count may be absent).
    Q_PROPERTY(QVariantList categories READ categories WRITE setCategories NOTIFY inputsChanged REQUIRED)
    // Undefined or null: "All".
    Q_PROPERTY(QVariant selectedId READ selectedIdVariant WRITE setSelectedId NOTIFY inputsChanged)
    Q_PROPERTY(bool inlineForm MEMBER m_inline NOTIFY inputsChanged)
    Q_PROPERTY(int listedCount MEMBER m_listedCount NOTIFY inputsChanged)
    Q_PROPERTY(bool showGuide MEMBER m_showGuide NOTIFY inputsChanged)
    Q_PROPERTY(bool showFavourites MEMBER m_showFav NOTIFY inputsChanged)
    Q_PROPERTY(bool showFavourites18 MEMBER m_showFav18 NOTIFY inputsChanged)
    Q_PROPERTY(bool showResume MEMBER m_showResume NOTIFY inputsChanged)
    Q_PROPERTY(bool showWatchlist MEMBER m_showWatchlist NOTIFY inputsChanged)
    Q_PROPERTY(bool showNew MEMBER m_showNew NOTIFY inputsChanged)
    // Off: the host's entries stand alone (a list of fixed choices with no "All").
    Q_PROPERTY(bool showAll MEMBER m_showAll NOTIFY inputsChanged)
    // Counts of the fixed rows; undefined shows "0".
    Q_PROPERTY(QVariant favouritesCount MEMBER m_favCount NOTIFY inputsChanged)
    Q_PROPERTY(QVariant favourites18Count MEMBER m_fav18Count NOTIFY inputsChanged)
    Q_PROPERTY(QVariant resumeCount MEMBER m_resumeCount NOTIFY inputsChanged)
    Q_PROPERTY(QVariant watchlistCount MEMBER m_watchlistCount NOTIFY inputsChanged)
    Q_PROPERTY(QVariant newCount MEMBER m_newCount NOTIFY inputsChanged)
    Q_PROPERTY(bool favouritesActive MEMBER m_favActive NOTIFY inputsChanged)
    Q_PROPERTY(bool favourites18Active MEMBER m_fav18Active NOTIFY inputsChanged)
    Q_PROPERTY(bool resumeActive MEMBER m_resumeActive NOTIFY inputsChanged)
    Q_PROPERTY(bool watchlistActive MEMBER m_watchlistActive NOTIFY inputsChanged)
    Q_PROPERTY(bool newActive MEMBER m_newActive NOTIFY inputsChanged)
    // The drawn list (a ListView of 56 px rows) and the focus scope around it.
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY viewChanged)
    Q_PROPERTY(QQuickItem *rootScope READ rootScope WRITE setRootScope NOTIFY viewChanged)

    Q_PROPERTY(CategoryBarRows *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(QString headerTotal READ headerTotal NOTIFY rowsRebuilt)
    Q_PROPERTY(QString focusedKey READ focusedKey NOTIFY focusedKeyChanged)
public:
    static constexpr int kRowHeight = 56;
    static constexpr qint64 kRepeatSpacingMs = 45;
    static constexpr qint64 kAutoSelectMs = 400;
    static constexpr int kAutoSelectListedMax = 1000;
    static constexpr qint64 kSlowStepMs = 400;

    explicit CategoryBarState(QObject *parent = nullptr);
    ~CategoryBarState() override;

    void classBegin() override {}
    void componentComplete() override;

    QString section() const { return m_section; }
    void setSection(const QString &section) { m_section = section; }
    QVariantList categories() const { return m_categories; }
    void setCategories(const QVariantList &categories);
    QVariant selectedIdVariant() const;
    void setSelectedId(const QVariant &id);
    std::optional<QString> selectedId() const { return m_selectedId; }
    QQuickItem *rootScope() const { return m_rootScope; }
    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list)
    {
        m_list = list;
        emit viewChanged();
    }
    void setRootScope(QQuickItem *scope);
    CategoryBarRows *rowsModel() { return &m_rows; }
    bool collapsed() const { return m_collapsed; }
    QString headerTotal() const { return m_headerTotal; }
    QString focusedKey() const { return m_focusedKey; }

    // The root scope's key handler; answers whether the key was handled.
    Q_INVOKABLE bool handleKey(int key, bool repeat);
    // A row's own activation: click, tap or OK.
    Q_INVOKABLE void activate(int index);
    // A row gained the focus.
    Q_INVOKABLE void rowFocused(int index);
    // A delegate was built for the row; the "All" row becomes the registered category node.
    Q_INVOKABLE void rowBuilt(int index, QQuickItem *node);
    // Moves focus into the bar (the shell's category request, a click on the strip).
    Q_INVOKABLE bool enterBar();
    Q_INVOKABLE void focusRow(int index);
    Q_INVOKABLE bool activateFocusedRow();
    Q_INVOKABLE int indexOfKey(const QString &key) const;

    bool entering() const { return m_entering; }
    bool autoSelectPending() const;

Q_SIGNALS:
    void inputsChanged();
    void viewChanged();
    void rowsRebuilt();
    void collapsedChanged();
    void focusedKeyChanged();
    // The user chose a category (its id) or "All" (undefined).
    void select(const QVariant &categoryId);
    void guide();
    void favourites();
    void favourites18();
    void resume();
    void watchlist();
    void newItems();

private:
    void rebuild();
    void logBuild();
    int currentIndex() const;
    void stepFocus(int step, bool wrap, qint64 takenAtMs);
    void selectCategory(const std::optional<QString> &id);
    void focusContentSoon();
    bool focusActiveRow();
    void autoSelectOnFocus(int index);
    bool shown() const;
    bool anyListActive() const { return m_newActive || m_favActive || m_fav18Active; }
    std::optional<QString> idOfRow(int index) const;
    void cancelPending();
    void onScopeFocus();
    void tryFocus(int index, int retriesLeft);
    void retryFocusAfterFrame(int index, int retriesLeft);
    QQuickItem *nodeAt(int index) const;
    qint64 nowMs() const;

    FocusEnvironment *m_env = nullptr;
    FocusRegistry *m_registry = nullptr;
    QString m_section;
    QVariantList m_categories;
    std::optional<QString> m_selectedId;
    bool m_inline = false;
    int m_listedCount = 0;
    bool m_showGuide = false, m_showFav = false, m_showFav18 = false, m_showResume = false,
         m_showWatchlist = false, m_showNew = false;
    bool m_showAll = true;
    QVariant m_favCount, m_fav18Count, m_resumeCount, m_watchlistCount, m_newCount;
    bool m_favActive = false, m_fav18Active = false, m_resumeActive = false, m_watchlistActive = false,
         m_newActive = false;
    QPointer<QQuickItem> m_list;
    QPointer<QQuickItem> m_rootScope;

    CategoryBarRows m_rows;
    QString m_headerTotal;
    bool m_complete = false;
    bool m_rebuildQueued = false;
    bool m_collapsed = false;
    bool m_entering = false;
    QString m_focusedKey;
    ClockTimer *m_pending = nullptr;
    std::optional<QString> m_pendingId;
    qint64 m_lastRepeatMs = 0;
    bool m_loggedEmpty = false;
    int m_loggedCount = -1;
    QPointer<QQuickItem> m_allNode;
    quint64 m_callbackHandle = 0;
    quint64 m_backHandle = 0;
    bool m_registered = false;
};
