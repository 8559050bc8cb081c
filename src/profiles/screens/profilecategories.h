#pragma once
// Ticking the provider's categories for one profile: the categories a kids profile may see
// per section, and the film and series categories its new arrivals are limited to. The
// categories come from the active line each time a page opens; adult categories are never
// listed; the ticks are stored in the profile record as soon as they change.

#include "sources/providers/catalogue.h"
#include "sources/providers/providerresult.h"

#include <QFuture>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class CategoryOrderStore;
class Clock;
class HostFailover;
class ProfileServices;
class ProviderRequestCap;
class SettingsStore;
class ProfileScreensAppPort;

// Where the category pages get a section's categories.
class ProfileCategorySource
{
public:
    virtual ~ProfileCategorySource() = default;
    // The categories of a section ("live", "vod", "series") of the active line.
    virtual QFuture<ProviderResult<QList<Category>>> categories(const QString &section) = 0;
    // The list in the user's saved order of the section.
    virtual QList<Category> inSavedOrder(const QString &section, const QList<Category> &list) const = 0;
    // The failure as a screen may show it: in the user's language, without addresses.
    virtual QString errorText(const ProviderError &error) const = 0;
};

// The active line's client, made anew for every request, as the other catalogue screens do.
class LineCategorySource : public QObject, public ProfileCategorySource
{
    Q_OBJECT
public:
    LineCategorySource(const SettingsStore &settings, HostFailover &failover, Clock &clock, ProviderRequestCap *cap,
                       const CategoryOrderStore &order, QObject *parent = nullptr);
    QFuture<ProviderResult<QList<Category>>> categories(const QString &section) override;
    QList<Category> inSavedOrder(const QString &section, const QList<Category> &list) const override;
    QString errorText(const ProviderError &error) const override;

private:
    const SettingsStore &m_settings;
    HostFailover &m_failover;
    Clock &m_clock;
    ProviderRequestCap *m_cap;
    const CategoryOrderStore &m_order;
};

// Names that look like children's content (kids, Disney, cartoon, …), anywhere in the name.
bool looksLikeKidsCategory(const QString &name);

// One opening of a category page for one profile. `allowed`: the kids categories of a
// section, in `Profile::allowed`; `startFilms` / `startSeries`: the new-arrivals limits
// `startFK` / `startSK`, where nothing ticked means every category.
class CategoryChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the profile manager")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool kidsPage READ kidsPage CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(QString error READ error NOTIFY loadChanged)
    // id, name, count (text, empty when unknown), ticked; adult categories left out.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool anyTicked READ anyTicked NOTIFY changed)
    Q_PROPERTY(bool pinChecking READ pinChecking NOTIFY changed)

public:
    enum class Kind { allowed, startFilms, startSeries };

    CategoryChoice(ProfileServices &profiles, ProfileCategorySource &source, ProfileScreensAppPort &app, Kind kind,
                   QString profileId, QString section, QString title, QObject *parent = nullptr);

    QString title() const { return m_title; }
    bool kidsPage() const { return m_kind == Kind::allowed; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QVariantList rows() const;
    bool anyTicked() const { return !selection().isEmpty(); }
    bool pinChecking() const { return m_checking; }
    QStringList selection() const;

    Q_INVOKABLE void toggle(const QString &id, bool ticked);
    // The kids page: ticks every shown category whose name looks like children's content.
    Q_INVOKABLE void suggest();
    // The new-arrivals picker: no limit any more.
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void submitPin(const QString &pin);
    Q_INVOKABLE void cancelPin();

Q_SIGNALS:
    void changed();
    void loadChanged();
    // A kids profile's categories change only with an adult's PIN: the page shows the dialog.
    void pinWanted(const QString &title);

private:
    void load();
    QList<Category> shown() const;
    // Runs the change at once, or after an adult's PIN for a kids profile's allowed list.
    void guarded(std::function<void()> change);
    void store(const QStringList &ids);

    ProfileServices &m_profiles;
    ProfileCategorySource &m_source;
    ProfileScreensAppPort &m_app;
    Kind m_kind;
    QString m_profileId;
    QString m_section;
    QString m_title;
    bool m_loading = true;
    QString m_error;
    QList<Category> m_loaded;
    QStringList m_working; // the picker's selection; the kids page reads the profile
    bool m_unlocked = false; // an adult's PIN was given on this page
    bool m_checking = false;
    std::function<void()> m_pending;
};
