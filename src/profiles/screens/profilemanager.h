#pragma once
// The profiles page and the profile editor: the list of the device's profiles, adding and
// deleting one, and the edits of one profile (switch to it, name, picture, kids flag, PIN,
// maximum age rating). Every edit of a protected profile asks its PIN first, and every edit
// that loosens a kids profile asks an adult's PIN, so no route around the adult PIN exists.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <QVariantList>
#include <QVariantMap>

class CategoryChoice;
class ProfileCategorySource;
class ProfileServices;
class ProfileScreensAppPort;

class SettingsStore;

class ProfileManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    // One map per live profile in list order: id, name, avatarIndex, tagLine.
    Q_PROPERTY(QVariantList profiles READ profiles NOTIFY changed)
    // Two or more live profiles: a profile can be deleted.
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    Q_PROPERTY(bool hasTmdbKey READ hasTmdbKey NOTIFY changed)
    // The profile the editor shows (set before it opens).
    Q_PROPERTY(QString editedId READ editedId WRITE setEditedId NOTIFY changed)
    Q_PROPERTY(QVariantMap edited READ edited NOTIFY changed)
    Q_PROPERTY(bool pinChecking READ pinChecking NOTIFY changed)
    // The accents (name, label, colour) and languages (code, label) the editor's sheets offer.
    Q_PROPERTY(QVariantList accents READ accents CONSTANT)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    // This device has a sync service: profiles travel to the user's other devices.
    Q_PROPERTY(bool syncAvailable READ syncAvailable NOTIFY changed)

public:
    static constexpr int kNoticeMs = 4000;

    static constexpr int kOptionNoticeMs = 3000;

    ProfileManager(ProfileServices &profiles, SettingsStore &settings, ProfileScreensAppPort &app,
                   ProfileCategorySource &categories, QObject *parent = nullptr);

    // The sync service's removal of a deleted profile from the server's bundle, true when it
    // is gone there (or sync has nothing to remove it from); unset where this device has no
    // sync service. A removal that fails is told to the user: the delete dialog promised it.
    using DeleteEverywhere = std::function<QFuture<bool>(const QString &id)>;
    void setDeleteEverywhere(DeleteEverywhere run);
    bool syncAvailable() const { return bool(m_deleteEverywhere); }

    QVariantList profiles() const;
    bool canDelete() const;
    bool hasTmdbKey() const;
    QString editedId() const { return m_editedId; }
    void setEditedId(const QString &id);
    // name, avatarIndex, isKids, hasPin, active, maxAgeRating, the look and start options with the
    // subtitles of their entries, and the new-arrivals options; empty when the profile has gone.
    QVariantMap edited() const;
    bool pinChecking() const { return m_checking; }
    QVariantList accents() const;
    QVariantList languages() const;

    // Opens the editor of one profile; closes the page on top.
    Q_INVOKABLE void openEditor(const QString &id);
    Q_INVOKABLE void closePage();

    // "New profile": a duplicate name (trimmed, any case) keeps the existing profile.
    Q_INVOKABLE void create(const QString &name, bool isKids);

    // An edit that needs a PIN first. `action` is one of "switch", "rename", "avatar",
    // "setPin", "removePin", "kidsOff", "maxAgeRating", "delete". Without a PIN to ask it goes on
    // at once; otherwise `pinWanted` asks the page for the PIN dialog and `submitPin` brings
    // the entry. Once granted, the direct actions (switch, removePin, kidsOff) are done here,
    // the others come back as `granted` for the page's next dialog.
    Q_INVOKABLE void request(QQuickItem *place, const QString &action, const QString &id);
    Q_INVOKABLE void submitPin(QQuickItem *place, const QString &pin);
    Q_INVOKABLE void cancelPin();

    // The edits behind the granted dialogs.
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    Q_INVOKABLE void setAvatar(const QString &id, int index);
    Q_INVOKABLE void setPin(const QString &id, const QString &pin);
    Q_INVOKABLE void setKids(QQuickItem *place, const QString &id, bool on);
    Q_INVOKABLE void setMaxAgeRating(const QString &id, int maxAgeRating);
    Q_INVOKABLE void remove(const QString &id);

    // The look, start and new-arrivals options of the edited profile, by their field:
    // accent, glass, appearance, lang, preview (text), tileCovers, startPage, instantTv,
    // newArrivalsFilms, newArrivalsSeries (flag), newArrivalsHours (hours). Films and series
    // never both end up off. Start options tell that they apply from the next start.
    Q_INVOKABLE void setOption(const QString &key, const QVariant &value);
    // A category page of the edited profile: "allowed" (the kids categories of `section`,
    // titled with `label`), "films" or "series" (the new-arrivals limits).
    Q_INVOKABLE CategoryChoice *makeCategoryChoice(const QString &kind, const QString &section, const QString &label,
                                                   QObject *owner);
    // A page of the edited profile with its properties (the category pages, the new-arrivals
    // options, the category order of this profile).
    Q_INVOKABLE void openPageWith(const QString &name, const QVariantMap &properties);

    // Texts of the dialogs.
    Q_INVOKABLE QString newPinTitle(const QString &id) const;
    Q_INVOKABLE QString maxAgeRatingTitle(const QString &id) const;
    Q_INVOKABLE QString deleteTitle(const QString &id) const;

Q_SIGNALS:
    void changed();
    void pinWanted(QQuickItem *place, const QString &title);
    void granted(QQuickItem *place, const QString &action, const QString &id);
    // The edited profile was deleted: its editor closes.
    void deleted(const QString &id);

private:
    struct Pending
    {
        QString action;
        QString id;
        bool adult = false; // any adult profile's PIN, else the profile's own
    };
    void grant(QQuickItem *place, const Pending &pending);
    void saveEdit(const QString &id, const std::function<void(struct Profile &)> &edit);

    ProfileServices &m_profiles;
    SettingsStore &m_settings;
    ProfileScreensAppPort &m_app;
    ProfileCategorySource &m_categories;
    QString m_editedId;
    Pending m_pending;
    QPointer<QQuickItem> m_pendingPlace;
    bool m_checking = false;
    DeleteEverywhere m_deleteEverywhere;
};
