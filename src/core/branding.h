#pragma once
// The brand of this build, from assets/branding.json: the product name and tagline, the
// provider's server addresses and access presets, the look of the intro, the preview
// default, accent and glass, the brand font, a TMDB key and the update section. Every value
// has a built-in default, so a build without the asset is the plain product.

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

struct AccessPreset
{
    QStringList hosts; // up to 10
    QStringList show;  // one display entry per host: "aus", "name:<label>" or the address
    static AccessPreset fromJson(const QJsonObject &object);
    bool operator==(const AccessPreset &) const = default;
};

struct BrandingValues
{
    static constexpr const char *kProductName = "Telvar";
    static constexpr const char *kDefaultTagline = "Your TV, your way";

    QString appName = QString::fromLatin1(kProductName);
    QString tagline = QString::fromLatin1(kDefaultTagline);
    QString hiddenDomain;
    QStringList hiddenDomains;
    QStringList domainShow;
    QList<AccessPreset> accessPresets;
    QString logoPos;
    QString intro;
    bool introSound = false;
    bool preview = true;
    bool hasIntroSound = false;
    int resellerId = 0;
    bool lockDomain = false;
    bool hasLogo = false;
    bool hasBackground = false;
    QString accent;
    QString tmdb;
    bool glass = false;
    QString font;
    QString updateSection;

    // Reads the asset's text. Reading stops at the first key of the wrong kind; the keys
    // before it keep their values, the rest their defaults.
    static BrandingValues fromJsonText(const QByteArray &text);
    bool operator==(const BrandingValues &) const = default;
};

class Branding : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kAssetPath = ":/assets/branding.json";

    explicit Branding(QString assetPath = QString::fromLatin1(kAssetPath), QObject *parent = nullptr);
    QFuture<void> load();
    const BrandingValues &values() const { return m_v; }

    bool isRebranded() const;
    QString titleLine() const;
    QString fontFamily() const; // empty: the theme's font
    bool usesDrawnLogo() const;
    bool showsBackgroundOnly() const;
    bool zoomIntro() const;
    bool videoIntro() const;

    // The brand files beside the asset.
    static constexpr const char *kLogoPath = ":/assets/brand/logo.png";
    static constexpr const char *kBackgroundPath = ":/assets/brand/bg.png";
    static constexpr const char *kIntroSoundPath = ":/assets/brand/intro_ton.mp3";

private:
    QString m_assetPath;
    BrandingValues m_v;
};
