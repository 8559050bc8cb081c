#pragma once
// The licence notices of everything Telvar builds on, for the licence page. Qt keeps no
// registry of its own, so this one lists both Telvar's six fixed entries and the libraries
// this build links, each with the licence under which its binary reaches the user here.
// An entry's text is produced only when the page asks for it.

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <functional>

struct AttributionEntry
{
    QStringList names;
    std::function<QString()> text;
};

class Attributions
{
public:
    // Registered entries, in order of registration.
    static const QList<AttributionEntry> &entries();
    static void add(AttributionEntry entry);
    static void clearForTest();
};

// Telvar's six entries: FFmpeg; libmpv with "FFmpeg (libmpv)"; Sportdaten; Wetter; TMDB;
// Marken. Then the other libraries of this build.
void registerAttributions();

inline constexpr const char *kLgplAssetPath = ":/assets/lizenzen/ffmpeg-LGPL-2.1.txt";
inline constexpr const char *kSourcesAddress = "https://telvar.app/quellen/";

// The licence page reads this model.
class AttributionModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    // [{names: [...], text: "..."}]
    Q_INVOKABLE QVariantList entries() const;
};
