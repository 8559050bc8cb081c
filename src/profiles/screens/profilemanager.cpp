/*
 * Backs the QML profiles page and profile editor: the getters turn the profile list into variant
 * maps for QML, and every change goes back through the list and pins of ProfileServices, after
 * which `changed` makes the bound properties reread. Edits that need a PIN go from request to
 * pinWanted, then submitPin, then grant, with the single open request kept in m_pending and
 * m_pendingPlace. While a check runs, m_checking blocks new requests and entries. Saves and checks
 * finish in whenFinished callbacks that emit `changed` again, and profile revisions and settings
 * changes also re-emit it through the constructor's connections.
 */
#include "profiles/screens/profilemanager.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "core/theme.h"
#include "l10n/l.h"
#include "profiles/profilelist.h"
#include "profiles/profilepins.h"
#include "profiles/profileservices.h"
#include "profiles/screens/profilecategories.h"
#include "profiles/screens/profilescreens.h"

#include <QQuickItem>

#include <cmath>

namespace {

// The placeholder text some installations carry instead of a key.
constexpr const char *kTmdbPlaceholder = "GWFG_FKPS_OQF_CBXQYJAIL";

// Comparison key for profile names, with surrounding blanks dropped and case folded, so " Anna "
// and "anna" count as the same name in rename.
QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

// The languages a profile can choose, with their own names.
const QList<QPair<const char *, const char *>> &profileLanguages()
{
    // Built once on first use; this order is the order of the language sheet, and these codes are
    // the only non-empty values setOption accepts for "lang".
    static const QList<QPair<const char *, const char *>> list{
        {"de", "Deutsch"}, {"en", "English"}, {"es", "Español"}, {"fr", "Français"}, {"it", "Italiano"},
        {"pt", "Português"}, {"nl", "Nederlands"}, {"pl", "Polski"}, {"tr", "Türkçe"}, {"ru", "Русский"},
        {"ar", "العربية"}, {"ro", "Română"}, {"el", "Ελληνικά"}, {"sv", "Svenska"}, {"da", "Dansk"},
        {"nb", "Norsk"}, {"fi", "Suomi"}, {"cs", "Čeština"}, {"hu", "Magyar"}, {"uk", "Українська"},
        {"zh", "中文"}, {"ja", "日本語"}, {"ko", "한국어"}, {"hi", "हिन्दी"}};
    return list;
}

// The accents offered, in sheet order; setOption accepts only the names derived from these, or an
// empty text.
constexpr AppAccent kAccents[] = {AppAccent::nova,   AppAccent::amber,  AppAccent::aurum,  AppAccent::lagoon,
                                  AppAccent::ember,  AppAccent::nebula, AppAccent::cobalt, AppAccent::twilight};

// An accent's stored name is its label in lower case, so changing a label also changes which
// stored value selects it.
QString accentName(AppAccent a)
{
    return accentColors(a).label.toLower();
}

// Accent label (or the device-colour text when no accent is stored) and glass state, joined by a
// spaced middle dot; glass "an" and "aus" read as on and off, anything else as like the device.
QString designSubtitle(const Profile &p)
{
    const auto l = L::current();
    const QString accent = p.accent.isEmpty() ? l->colourLikeDevice() : accentColors(appAccentFromName(p.accent)).label;
    const QString glass = p.glass == QLatin1String("an") ? l->glassOn()
        : p.glass == QLatin1String("aus")                ? l->glassOff()
                                                         : l->glassLikeDevice();
    return accent + QStringLiteral("  \u00B7  ") + glass;
}

// Stored appearance value to display text; an empty or unrecognised value reads as following the
// device's look.
QString appearanceText(const QString &appearance)
{
    const auto l = L::current();
    if (appearance == QLatin1String("kacheln"))
        return l->optikTiles();
    if (appearance == QLatin1String("kino"))
        return l->optikCinema();
    if (appearance == QLatin1String("klassisch"))
        return l->optikClassic();
    return l->matchDeviceLook();
}

// Empty code follows the device, a listed code shows that language's own name, and any other code
// is shown as it stands.
QString languageText(const QString &code)
{
    if (code.isEmpty())
        return L::current()->likeTheDevice();
    for (const auto &[c, name] : profileLanguages())
        if (code == QLatin1String(c))
            return QString::fromUtf8(name);
    return code;
}

} // namespace

// The references are stored, so the services, settings, port and category source must outlive this
// object; both connections re-emit `changed`, which every NOTIFY property of this class uses.
ProfileManager::ProfileManager(ProfileServices &profiles, SettingsStore &settings, ProfileScreensAppPort &app,
                               ProfileCategorySource &categories, QObject *parent)
    : QObject(parent), m_profiles(profiles), m_settings(settings), m_app(app), m_categories(categories)
{
    connect(&profiles.list(), &ProfileList::profileRevisionChanged, this, &ProfileManager::changed);
    connect(&settings, &SettingsStore::changeCounterChanged, this, &ProfileManager::changed);
}

// syncAvailable depends on whether a callback is set, hence the signal.
void ProfileManager::setDeleteEverywhere(DeleteEverywhere run)
{
    m_deleteEverywhere = std::move(run);
    emit changed();
}

// Tag line per profile: active, kids and PIN marks joined by bullets; a profile with none of them
// is labelled an adult profile.
QVariantList ProfileManager::profiles() const
{
    const auto l = L::current();
    const QString active = m_profiles.list().activeProfileId();
    QVariantList out;
    for (const Profile &p : m_profiles.list().profiles()) {
        QStringList tags;
        if (p.id == active)
            tags << l->active();
        if (p.isKids)
            tags << l->kidsProfile();
        if (p.hasPin())
            tags << l->pinProtected();
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("avatarIndex"), p.avatarIndex},
                               {QStringLiteral("tagLine"), tags.isEmpty() ? l->adultProfile() : tags.join(QStringLiteral(" • "))}});
    }
    return out;
}

bool ProfileManager::canDelete() const
{
    // Two or more profiles are needed, so a delete can never leave the list empty.
    return m_profiles.list().profiles().size() >= 2;
}

bool ProfileManager::hasTmdbKey() const
{
    // Blank keys and the placeholder text both count as having no key.
    const QString key = m_settings.content().tmdbApiKey.trimmed();
    return !key.isEmpty() && key != QLatin1String(kTmdbPlaceholder);
}

void ProfileManager::setEditedId(const QString &id)
{
    // Setting the same id again emits nothing, sparing QML a full reread.
    if (id == m_editedId)
        return;
    m_editedId = id;
    emit changed();
}

QVariantMap ProfileManager::edited() const
{
    // An id with no profile (for example after it was deleted) gives an empty map.
    const std::optional<Profile> p = m_profiles.list().profileById(m_editedId);
    if (!p)
        return {};
    // preview is stored as text: "an" reads true, "aus" false, and anything else falls back to the
    // list's preview default.
    return {{QStringLiteral("id"), p->id},
            {QStringLiteral("name"), p->name},
            {QStringLiteral("avatarIndex"), p->avatarIndex},
            {QStringLiteral("isKids"), p->isKids},
            {QStringLiteral("hasPin"), p->hasPin()},
            {QStringLiteral("active"), p->id == m_profiles.list().activeProfileId()},
            {QStringLiteral("maxAgeRating"), p->maxAgeRating},
            {QStringLiteral("accent"), p->accent},
            {QStringLiteral("glass"), p->glass},
            {QStringLiteral("appearance"), p->appearance},
            {QStringLiteral("lang"), p->lang},
            {QStringLiteral("designSubtitle"), designSubtitle(*p)},
            {QStringLiteral("appearanceSubtitle"), appearanceText(p->appearance)},
            {QStringLiteral("languageSubtitle"), languageText(p->lang)},
            // The start style the profile ends up with: its own, else the device's.
            {QStringLiteral("startStyle"), p->appearance.isEmpty() ? m_settings.look().appearance : p->appearance},
            {QStringLiteral("tileCovers"), p->tileCovers},
            {QStringLiteral("preview"), p->preview == QLatin1String("an")    ? true
                                        : p->preview == QLatin1String("aus") ? false
                                                                            : m_profiles.list().previewDefault()},
            {QStringLiteral("startPage"), p->startPage},
            {QStringLiteral("instantTv"), p->instantTv},
            {QStringLiteral("newArrivalsHours"), p->newArrivalsHours},
            {QStringLiteral("newArrivalsFilms"), p->newArrivalsFilms},
            {QStringLiteral("newArrivalsSeries"), p->newArrivalsSeries},
            {QStringLiteral("newArrivalsFilmCategoryCount"), int(p->newArrivalsFilmCategories.size())},
            {QStringLiteral("newArrivalsSeriesCategoryCount"), int(p->newArrivalsSeriesCategories.size())}};
}

// Each entry's name is the value setOption stores, label the shown text and colour the accent's
// primary colour.
QVariantList ProfileManager::accents() const
{
    QVariantList out;
    for (AppAccent a : kAccents) {
        const AccentColors c = accentColors(a);
        out.append(QVariantMap{{QStringLiteral("name"), accentName(a)},
                               {QStringLiteral("label"), c.label},
                               {QStringLiteral("colour"), c.primary}});
    }
    return out;
}

QVariantList ProfileManager::languages() const
{
    QVariantList out;
    for (const auto &[code, name] : profileLanguages())
        out.append(QVariantMap{{QStringLiteral("code"), QString::fromLatin1(code)},
                               {QStringLiteral("label"), QString::fromUtf8(name)}});
    return out;
}

// Checks the value against the rules of its key and stores one field through a ProfileUpdate; a
// missing edited profile, an unknown key or a value outside the allowed set returns without
// storing or emitting anything.
void ProfileManager::setOption(const QString &key, const QVariant &value)
{
    const std::optional<Profile> p = m_profiles.list().profileById(m_editedId);
    if (!p)
        return;
    ProfileUpdate u;
    // Set only for appearance, startPage and instantTv, which take effect at the next start and so
    // get a notice.
    bool notice = false;
    const QString text = value.toString();
    if (key == QLatin1String("accent")) {
        // Empty is accepted here and means following the device's colour.
        bool known = text.isEmpty();
        for (AppAccent a : kAccents)
            known = known || text == accentName(a);
        if (!known)
            return;
        u.accent = text;
    } else if (key == QLatin1String("glass")) {
        if (!text.isEmpty() && text != QLatin1String("an") && text != QLatin1String("aus"))
            return;
        u.glass = text;
    } else if (key == QLatin1String("appearance")) {
        if (!text.isEmpty() && text != QLatin1String("klassisch") && text != QLatin1String("kacheln")
            && text != QLatin1String("kino"))
            return;
        u.appearance = text;
        notice = true;
    } else if (key == QLatin1String("lang")) {
        bool known = text.isEmpty();
        for (const auto &[code, name] : profileLanguages())
            known = known || text == QLatin1String(code);
        if (!known)
            return;
        u.lang = text;
    } else if (key == QLatin1String("preview")) {
        // Writes an explicit "an" or "aus", so after any set the profile no longer follows the
        // list's preview default.
        u.preview = value.toBool() ? QStringLiteral("an") : QStringLiteral("aus");
    } else if (key == QLatin1String("tileCovers")) {
        u.tileCovers = value.toBool();
    } else if (key == QLatin1String("startPage")) {
        u.startPage = value.toBool();
        notice = true;
    } else if (key == QLatin1String("instantTv")) {
        u.instantTv = value.toBool();
        notice = true;
    } else if (key == QLatin1String("newArrivalsHours")) {
        const int hours = value.toInt();
        // Only 24, 72, 168 or 720 hours (one, three, seven or thirty days) are stored; 48, for
        // example, is ignored.
        if (hours != 24 && hours != 72 && hours != 168 && hours != 720)
            return;
        u.newArrivalsHours = hours;
    } else if (key == QLatin1String("newArrivalsFilms")) {
        // The last of films and series that is still on stays on.
        if (!value.toBool() && !p->newArrivalsSeries)
            return;
        u.newArrivalsFilms = value.toBool();
    } else if (key == QLatin1String("newArrivalsSeries")) {
        if (!value.toBool() && !p->newArrivalsFilms)
            return;
        u.newArrivalsSeries = value.toBool();
    } else {
        return;
    }
    // Emitted before the notice so the editor shows the new value while the message appears.
    m_profiles.list().updateProfile(p->id, u);
    emit changed();
    if (notice)
        m_app.showMessage(L::current()->appliesFromNextStart(), kOptionNoticeMs);
}

// "films" and "series" build the new-arrival limit pages with fixed sections "vod" and "series";
// any other kind builds the allowed-categories page, whose section must be "vod" or "series" and
// otherwise becomes "live" (a section "radio" gives "live"). owner goes to the CategoryChoice
// constructor.
CategoryChoice *ProfileManager::makeCategoryChoice(const QString &kind, const QString &section, const QString &label,
                                                   QObject *owner)
{
    const std::optional<Profile> p = m_profiles.list().profileById(m_editedId);
    // With no edited profile the page title carries an empty name.
    const QString name = p ? p->name : QString();
    if (kind == QLatin1String("films"))
        return new CategoryChoice(m_profiles, m_categories, m_app, CategoryChoice::Kind::startFilms, m_editedId,
                                  QStringLiteral("vod"), L::current()->profilePageTitle(name, L::current()->movieCategories()),
                                  owner);
    if (kind == QLatin1String("series"))
        return new CategoryChoice(m_profiles, m_categories, m_app, CategoryChoice::Kind::startSeries, m_editedId,
                                  QStringLiteral("series"),
                                  L::current()->profilePageTitle(name, L::current()->seriesCategories()), owner);
    const QString s = section == QLatin1String("vod") || section == QLatin1String("series") ? section : QStringLiteral("live");
    return new CategoryChoice(m_profiles, m_categories, m_app, CategoryChoice::Kind::allowed, m_editedId, s,
                              L::current()->profilePageTitle(name, label), owner);
}

void ProfileManager::openPageWith(const QString &name, const QVariantMap &properties)
{
    m_app.openPageWith(name, properties);
}

// The id is set before the page opens so the editor's first bindings already read this profile.
void ProfileManager::openEditor(const QString &id)
{
    setEditedId(id);
    m_app.openPage(QStringLiteral("ProfileEditorPage"));
}

void ProfileManager::closePage()
{
    m_app.closePage();
}

void ProfileManager::create(const QString &name, bool isKids)
{
    m_profiles.list().createProfile(name, isKids);
    emit changed();
}

// Without a place, while a check runs, or for an unknown id the request is dropped.
void ProfileManager::request(QQuickItem *place, const QString &action, const QString &id)
{
    if (!place || m_checking)
        return;
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    if (!p)
        return;
    // adult starts false and is set only for the kids-loosening actions.
    Pending pending{action, id, false};
    QString title;
    // Loosening a kids profile (ending it, raising its age limit) needs an adult's consent;
    // everything else the profile's own PIN.
    if (action == QLatin1String("kidsOff") || action == QLatin1String("maxAgeRating")) {
        // One adult with a PIN names that profile in the title, several ask for any adult's PIN,
        // and none leaves the title empty so the action is granted at once.
        const QList<Profile> adults = m_profiles.pins().adultProfilesWithPin();
        if (adults.size() == 1) {
            title = L::current()->pinFor(adults.constFirst().name);
        } else if (adults.size() > 1) {
            title = L::current()->pinOfAdultProfile();
        }
        pending.adult = true;
    } else if (p->hasPin()) {
        title = L::current()->pinFor(p->name);
    }
    // An empty title means no PIN is asked, and the action goes straight to grant.
    if (title.isEmpty()) {
        grant(place, pending);
        return;
    }
    // A newer request replaces any earlier one that was never answered.
    m_pending = pending;
    m_pendingPlace = place;
    emit pinWanted(place, title);
}

// Clearing the action makes submitPin refuse entries until the next request.
void ProfileManager::cancelPin()
{
    m_pending = {};
    m_pendingPlace = nullptr;
}

// Only the place that asked may answer, and only while an action is pending; the pending action is
// taken and cleared before the check, so a repeated entry finds nothing to grant.
void ProfileManager::submitPin(QQuickItem *place, const QString &pin)
{
    if (!place || place != m_pendingPlace || m_checking || m_pending.action.isEmpty())
        return;
    const Pending pending = m_pending;
    m_pending = {};
    m_checking = true;
    emit changed();
    // Becomes null when the asking item is destroyed, which the callback checks before acting.
    QPointer<QQuickItem> asked(place);
    ProfilePins &pins = m_profiles.pins();
    const QFuture<PinCheck> check = pending.adult ? pins.checkAdultPin(pin) : pins.checkPin(pending.id, pin);
    whenFinished(check, this, [this, asked, pending](PinCheck result) {
        m_checking = false;
        emit changed();
        // The page that asked has gone: no notice and no change.
        if (!asked)
            return;
        if (result == PinCheck::Accepted) {
            grant(asked, pending);
        } else if (result == PinCheck::Wait) {
            // The wait is rounded up to whole seconds and never shown as less than one: 2500 ms
            // gives 3, 0 ms gives 1.
            const int seconds = int(std::ceil(double(m_profiles.pins().pinRetryInMs()) / 1000.0));
            m_app.showMessage(L::current()->pinTryAgainInSeconds(std::max(1, seconds)), kNoticeMs);
        } else {
            m_app.showMessage(L::current()->wrongPin(), kNoticeMs);
        }
    });
}

// Switch, removePin and kidsOff are carried out here and followed by `changed`; any other action
// is handed back as `granted` for the page's next dialog and emits no `changed`.
void ProfileManager::grant(QQuickItem *place, const Pending &pending)
{
    if (pending.action == QLatin1String("switch")) {
        m_profiles.list().switchTo(pending.id);
    } else if (pending.action == QLatin1String("removePin")) {
        m_profiles.pins().setProfilePin(pending.id, std::nullopt);
    } else if (pending.action == QLatin1String("kidsOff")) {
        saveEdit(pending.id, [](Profile &p) { p.isKids = false; });
        // The settings change counter is bumped after the kids flag changes, as setKids does.
        m_settings.bumpChangeCounter();
    } else {
        emit granted(place, pending.action, pending.id);
        return;
    }
    emit changed();
}

// Edits a copy of the profile and saves it asynchronously; `changed` is emitted at once and again
// when the write ends, and the write result is not inspected.
void ProfileManager::saveEdit(const QString &id, const std::function<void(Profile &)> &edit)
{
    std::optional<Profile> p = m_profiles.list().profileById(id);
    if (!p)
        return;
    edit(*p);
    whenFinished(m_profiles.list().saveChangedProfile(*p), this, [this](const WriteResult &) { emit changed(); });
    emit changed();
}

// Blank names are ignored. The comparison is trimmed and case-insensitive, and the profile being
// renamed is skipped, so renaming "Anna" to "anna" is allowed.
void ProfileManager::rename(const QString &id, const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return;
    // Two profiles never share a name: a rename onto another profile's name would let one
    // stand in for the other in every list that shows names.
    for (const Profile &p : m_profiles.list().profiles()) {
        if (p.id != id && nameKey(p.name) == nameKey(n)) {
            m_app.showMessage(L::current()->profileNameTaken(), kNoticeMs);
            return;
        }
    }
    saveEdit(id, [n](Profile &p) { p.name = n; });
}

void ProfileManager::setAvatar(const QString &id, int index)
{
    // Any index wraps into 0 to 11: 13 gives 1, and -1 gives ((-1 % 12) + 12) % 12 = 11.
    saveEdit(id, [index](Profile &p) { p.avatarIndex = ((index % 12) + 12) % 12; });
}

// Only exactly four ASCII digits are stored: "1234" passes, while "123" and "12a4" are ignored
// without a message; `changed` follows only once the write finishes.
void ProfileManager::setPin(const QString &id, const QString &pin)
{
    if (pin.size() != 4)
        return;
    for (QChar c : pin)
        if (c < u'0' || c > u'9')
            return;
    whenFinished(m_profiles.pins().setProfilePin(id, pin), this, [this](const WriteResult &) { emit changed(); });
}

// Setting the current state does nothing. Turning the flag on is saved at once, while turning it
// off goes through request as "kidsOff", which needs an adult's PIN whenever an adult profile has
// one.
void ProfileManager::setKids(QQuickItem *place, const QString &id, bool on)
{
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    if (!p || p->isKids == on)
        return;
    if (!on) {
        request(place, QStringLiteral("kidsOff"), id);
        return;
    }
    saveEdit(id, [](Profile &p) { p.isKids = true; });
    m_settings.bumpChangeCounter();
}

void ProfileManager::setMaxAgeRating(const QString &id, int maxAgeRating)
{
    saveEdit(id, [maxAgeRating](Profile &p) { p.maxAgeRating = maxAgeRating; });
    m_settings.bumpChangeCounter();
}

// Refused with a single profile or an unknown id. The local delete comes first and the server
// removal runs afterwards, so `deleted` is emitted before it ends and only a failed removal is
// reported.
void ProfileManager::remove(const QString &id)
{
    if (!canDelete() || !m_profiles.list().profileById(id))
        return;
    m_profiles.list().deleteProfile(id);
    if (m_deleteEverywhere)
        whenFinished(m_deleteEverywhere(id), this, [this](bool removed) {
            if (!removed)
                m_app.showMessage(L::current()->deleteEverywhereFailed(), kNoticeMs);
        });
    emit deleted(id);
    emit changed();
}

// A missing profile gives an empty name in the title, as in the two titles below.
QString ProfileManager::newPinTitle(const QString &id) const
{
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    return L::current()->newPinFor(p ? p->name : QString());
}

QString ProfileManager::maxAgeRatingTitle(const QString &id) const
{
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    return L::current()->maxAgeRatingFor(p ? p->name : QString());
}

QString ProfileManager::deleteTitle(const QString &id) const
{
    const std::optional<Profile> p = m_profiles.list().profileById(id);
    return L::current()->deleteProfileNamed(p ? p->name : QString());
}
