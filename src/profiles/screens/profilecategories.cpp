/*
 * Implements the category pages of a profile: LineCategorySource fetches a section's categories
 * from the active line and puts them in the saved order, and CategoryChoice holds one page's
 * state. When a CategoryChoice is built, it copies the profile's new-arrivals ticks into its
 * working list and starts the fetch. The answer fills the loaded list or an error text. Each tick
 * or suggestion goes through guarded, which for a kids profile's allowed list may hold the change
 * until submitPin gets an adult PIN accepted. store then writes the ticks to the profile record.
 */
#include "profiles/screens/profilecategories.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "profiles/kidsfilter.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"
#include "profiles/screens/profilescreens.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/xtreamsource.h"
#include "sources/screens/connectionerror.h"
#include "sources/store/categoryorderstore.h"

#include <QPointer>
#include <QRegularExpression>

#include <cmath>

LineCategorySource::LineCategorySource(const SettingsStore &settings, HostFailover &failover, Clock &clock,
                                       ProviderRequestCap *cap, const CategoryOrderStore &order, QObject *parent)
    : QObject(parent), m_settings(settings), m_failover(failover), m_clock(clock), m_cap(cap), m_order(order)
{
}

QFuture<ProviderResult<QList<Category>>> LineCategorySource::categories(const QString &section)
{
    // A new client is built on every call from the current line settings, so a line changed since
    // the last page is used at once.
    const std::shared_ptr<CatalogueSource> source = CatalogueSources{&m_clock, &m_failover, m_cap}.open(
        SourceConnection::fromSettings(m_settings.lines(), m_failover));
    // The source lives until its answer is in.
    return askOnce<QList<Category>>(source, [section](CatalogueSource &s) {
        // Any section other than "vod" or "series", including an unknown one, asks for the live
        // categories.
        return section == QLatin1String("vod") ? s.vodCategories()
            : section == QLatin1String("series") ? s.seriesCategories()
                                                 : s.liveCategories();
    });
}

QList<Category> LineCategorySource::inSavedOrder(const QString &section, const QList<Category> &list) const
{
    return m_order.applyOrder(section, list);
}

QString LineCategorySource::errorText(const ProviderError &error) const
{
    // The panel's title names the case in the user's language; the raw network text may
    // carry addresses and is not shown.
    return describeConnectionError(error, m_settings.lines(), nullptr).title;
}

bool looksLikeKidsCategory(const QString &name)
{
    // Static, so the pattern is compiled once. It matches anywhere inside the name: "Kinderfilme"
    // matches, and so does any name that merely contains "nick".
    static const QRegularExpression words(
        QStringLiteral("(kids|kinder|family|familie|animation|cartoon|zeichentrick|junior|disney|nick)"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(name).hasMatch();
}

CategoryChoice::CategoryChoice(ProfileServices &profiles, ProfileCategorySource &source, ProfileScreensAppPort &app,
                               Kind kind, QString profileId, QString section, QString title, QObject *parent)
    : QObject(parent), m_profiles(profiles), m_source(source), m_app(app), m_kind(kind),
      m_profileId(std::move(profileId)), m_section(std::move(section)), m_title(std::move(title))
{
    // Only the new-arrivals pages keep a working copy. On the allowed page m_working stays empty
    // and selection() reads the stored record each time. An unknown profile leaves the list empty.
    if (const std::optional<Profile> p = m_profiles.list().profileById(m_profileId)) {
        if (m_kind == Kind::startFilms)
            m_working = p->newArrivalsFilmCategories;
        else if (m_kind == Kind::startSeries)
            m_working = p->newArrivalsSeriesCategories;
    }
    // A revision bump from elsewhere re-emits changed, so the rows re-read the stored ticks.
    connect(&m_profiles.list(), &ProfileList::profileRevisionChanged, this, &CategoryChoice::changed);
    load();
}

void CategoryChoice::load()
{
    QPointer<CategoryChoice> self(this);
    whenFinished(m_source.categories(m_section), this, [self](const ProviderResult<QList<Category>> &r) {
        // The guard drops the answer if the page was destroyed before the fetch completed.
        if (!self)
            return;
        // Loading ends on both outcomes. A failure leaves m_loaded empty, so the page shows only
        // the message.
        self->m_loading = false;
        if (r.ok())
            self->m_loaded = r.value;
        else
            self->m_error = L::current()->errorWhileLoading(self->m_source.errorText(r.error));
        emit self->loadChanged();
        emit self->changed();
    });
}

QList<Category> CategoryChoice::shown() const
{
    QList<Category> out;
    for (const Category &c : m_source.inSavedOrder(m_section, m_loaded))
        if (!isAdultCategory(c))
            out.append(c);
    return out;
}

QStringList CategoryChoice::selection() const
{
    if (m_kind != Kind::allowed)
        return m_working;
    const std::optional<Profile> p = m_profiles.list().profileById(m_profileId);
    return p ? p->allowed.value(m_section) : QStringList();
}

QVariantList CategoryChoice::rows() const
{
    const QStringList ticked = selection();
    QVariantList out;
    // A count of 0 shows "0"; only an unknown count gives empty text.
    for (const Category &c : shown())
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("count"), c.count ? QString::number(*c.count) : QString()},
                               {QStringLiteral("ticked"), ticked.contains(c.id)}});
    return out;
}

void CategoryChoice::guarded(std::function<void()> change)
{
    const std::optional<Profile> p = m_profiles.list().profileById(m_profileId);
    // A change asked for while a PIN check runs is dropped, so it cannot replace the held change
    // during the check.
    if (!p || m_checking)
        return;
    // Widening what a kids profile sees is an adult's decision, like ending the profile or
    // raising its age limit; once given, the PIN holds for this page.
    const QList<Profile> adults = m_profiles.pins().adultProfilesWithPin();
    // The change runs at once on the new-arrivals pages, for a non-kids profile, when no adult has
    // a PIN, or once a PIN was accepted on this page.
    if (m_kind != Kind::allowed || !p->isKids || adults.isEmpty() || m_unlocked) {
        change();
        return;
    }
    // Only one change waits: a newer tap replaces the older one before the PIN is given.
    m_pending = std::move(change);
    emit pinWanted(adults.size() == 1 ? L::current()->pinFor(adults.constFirst().name)
                                      : L::current()->pinOfAdultProfile());
    emit changed(); // the row shows its stored tick again until the PIN is in
}

void CategoryChoice::submitPin(const QString &pin)
{
    if (!m_pending || m_checking)
        return;
    m_checking = true;
    emit changed();
    QPointer<CategoryChoice> self(this);
    whenFinished(m_profiles.pins().checkAdultPin(pin), this, [self](PinCheck result) {
        if (!self)
            return;
        self->m_checking = false;
        // The held change is taken out before it runs, so it runs at most once. A wrong or waiting
        // entry discards it, and the user must tap again.
        std::function<void()> change = std::move(self->m_pending);
        self->m_pending = nullptr;
        if (result == PinCheck::Accepted) {
            self->m_unlocked = true;
            if (change)
                change();
        } else if (result == PinCheck::Wait) {
            // The remaining wait is rounded up to whole seconds, with at least one: 1200 ms left
            // gives 2, and 0 ms still shows 1.
            const int seconds = int(std::ceil(double(self->m_profiles.pins().pinRetryInMs()) / 1000.0));
            self->m_app.showMessage(L::current()->pinTryAgainInSeconds(std::max(1, seconds)), ProfileScreens::kNoticeMs);
        } else {
            self->m_app.showMessage(L::current()->wrongPin(), ProfileScreens::kNoticeMs);
        }
        emit self->changed();
    });
}

void CategoryChoice::cancelPin()
{
    m_pending = nullptr;
    emit changed();
}

void CategoryChoice::store(const QStringList &ids)
{
    if (m_kind == Kind::allowed) {
        // A copy of the record is edited and saved as a changed profile. A profile deleted
        // meanwhile drops the change.
        std::optional<Profile> p = m_profiles.list().profileById(m_profileId);
        if (!p)
            return;
        p->setAllowed(m_section, ids);
        // Stamped like every other edit of the record, so sync carries the ticks to the
        // profile's copies elsewhere instead of losing them to an older copy.
        m_profiles.list().saveChangedProfile(*p);
    } else {
        // The working list is set before the update, so the rows show the new ticks at once.
        m_working = ids;
        ProfileUpdate u;
        if (m_kind == Kind::startFilms)
            u.newArrivalsFilmCategories = ids;
        else
            u.newArrivalsSeriesCategories = ids;
        m_profiles.list().updateProfile(m_profileId, u);
    }
    emit changed();
}

void CategoryChoice::toggle(const QString &id, bool ticked)
{
    guarded([this, id, ticked] {
        // The selection is read when the change runs, not when it was asked for, so a change held
        // behind the PIN applies to the ticks stored by then. Ticking an id that is already ticked
        // still stores the list.
        QStringList ids = selection();
        if (ticked && !ids.contains(id))
            ids.append(id);
        else if (!ticked)
            ids.removeAll(id);
        store(ids);
    });
}

void CategoryChoice::suggest()
{
    if (m_kind != Kind::allowed)
        return;
    guarded([this] {
        QStringList ids = selection();
        const qsizetype before = ids.size();
        for (const Category &c : shown())
            if (looksLikeKidsCategory(c.name) && !ids.contains(c.id))
                ids.append(c.id);
        // The list is stored even without new ids when the section has no entry yet, so the
        // section gets an explicit list.
        if (ids.size() != before || !m_profiles.list().profileById(m_profileId)->allowed.contains(m_section))
            store(ids);
    });
}

void CategoryChoice::clearAll()
{
    // On the kids page this does nothing. On a new-arrivals page an empty list means no limit.
    if (m_kind == Kind::allowed)
        return;
    store({});
}
