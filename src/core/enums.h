#pragma once
// Telvar's own enumerations, declared once here with Qt's meta-object names. A stored value
// is its name exactly as written (letter case included), never its position, unless noted;
// the text of a value in a log line is "<Type>.<value>". Where the stored names are German,
// the values read as English in the code and the German names stand in one table below.

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

class TelvarEnums
{
    Q_GADGET
public:
    enum class AppAccent { nova, amber, aurum, lagoon, ember, nebula, cobalt, twilight };
    Q_ENUM(AppAccent)
    enum class CategoryLanding { top, up, down, bottom };
    Q_ENUM(CategoryLanding)
    enum class PlayerAction { playPause, seekBack, seekForward, showControls, exitFullscreen };
    Q_ENUM(PlayerAction)
    enum class Optik { kino, kacheln, klassisch };
    Q_ENUM(Optik)
    enum class PerformanceSeal { weak, adequate, good, veryGood };
    Q_ENUM(PerformanceSeal)
    enum class WatchdogFinding { allWell, notAnswering, noPicture };
    Q_ENUM(WatchdogFinding)
    enum class ProbeStatus { ok, authFailed, noListing, noMedia, notFound, unreachable, unsupported };
    Q_ENUM(ProbeStatus)
    enum class PrivateKind { video, series, image };
    Q_ENUM(PrivateKind)
    enum class SourceType { local, http, ftp, smb };
    Q_ENUM(SourceType)
    enum class BrakeLane { provider, tmdb };
    Q_ENUM(BrakeLane)
    enum class EinstellungenZugang { frei, nurMitPin, offenMitHinweis };
    Q_ENUM(EinstellungenZugang)
    enum class RecordingType { live, vod };
    Q_ENUM(RecordingType)
    enum class RecordingState { running, done, error, cancelled };
    Q_ENUM(RecordingState)
    enum class SearchArea { vod, series, live, mediathek, private_, recordings };
    Q_ENUM(SearchArea)
    enum class Sport { football, handball, darts, basketball, formula1, iceHockey };
    Q_ENUM(Sport)
    enum class ChannelEvidence { other, free, match, sport, competition };
    Q_ENUM(ChannelEvidence)
    enum class SportTickerMode { off, club, selection, all };
    Q_ENUM(SportTickerMode)
    enum class StorageRootKind { internal, removable, computer };
    Q_ENUM(StorageRootKind)
    enum class SupportChannelState { ready, noProvider, noNetwork };
    Q_ENUM(SupportChannelState)
    enum class UploadDecision { now, postpone };
    Q_ENUM(UploadDecision)
    enum class VpnMode { fastest, fixed, priority };
    Q_ENUM(VpnMode)
    enum class WeatherPlaceResult { found, noNetwork, unknown };
    Q_ENUM(WeatherPlaceResult)
    enum class HostDisplayKind { address, name, off };
    Q_ENUM(HostDisplayKind)
    enum class AdressModus { an, aus, auto_ };
    Q_ENUM(AdressModus)
    enum class SourceKind { xtream, m3u, stalker, ard };
    Q_ENUM(SourceKind)
    enum class ZugangBefund { gut, abgelehnt, nichtErreichbar, adresseUnlesbar };
    Q_ENUM(ZugangBefund)
    enum class Ziel { kategorien, inhalt, symbolleiste, richtungssuche };
    Q_ENUM(Ziel)
    enum class MovedRowFocus { up, down };
    Q_ENUM(MovedRowFocus)
    enum class FavouriteKind { normal, adult };
    Q_ENUM(FavouriteKind)
    // The two buttons of the multiview page.
    enum class MultiviewButton { layout, quit };
    Q_ENUM(MultiviewButton)
    enum class SeriesSort { alphabetical, yearDesc, ratingDesc };
    Q_ENUM(SeriesSort)
    enum class VodSort { alphabetical, addedDesc, releaseDesc };
    Q_ENUM(VodSort)
    enum class StartChoice { poster, resume };
    Q_ENUM(StartChoice)
};

using AppAccent = TelvarEnums::AppAccent;
using CategoryLanding = TelvarEnums::CategoryLanding;
using PlayerAction = TelvarEnums::PlayerAction;
using Optik = TelvarEnums::Optik;
using PerformanceSeal = TelvarEnums::PerformanceSeal;
using WatchdogFinding = TelvarEnums::WatchdogFinding;
using ProbeStatus = TelvarEnums::ProbeStatus;
using PrivateKind = TelvarEnums::PrivateKind;
using SourceType = TelvarEnums::SourceType;
using BrakeLane = TelvarEnums::BrakeLane;
using EinstellungenZugang = TelvarEnums::EinstellungenZugang;
using RecordingType = TelvarEnums::RecordingType;
using RecordingState = TelvarEnums::RecordingState;
using SearchArea = TelvarEnums::SearchArea;
using Sport = TelvarEnums::Sport;
using ChannelEvidence = TelvarEnums::ChannelEvidence;
using SportTickerMode = TelvarEnums::SportTickerMode;
using StorageRootKind = TelvarEnums::StorageRootKind;
using SupportChannelState = TelvarEnums::SupportChannelState;
using UploadDecision = TelvarEnums::UploadDecision;
using VpnMode = TelvarEnums::VpnMode;
using WeatherPlaceResult = TelvarEnums::WeatherPlaceResult;
using HostDisplayKind = TelvarEnums::HostDisplayKind;
using AdressModus = TelvarEnums::AdressModus;
using SourceKind = TelvarEnums::SourceKind;
using ZugangBefund = TelvarEnums::ZugangBefund;
using Ziel = TelvarEnums::Ziel;
using MovedRowFocus = TelvarEnums::MovedRowFocus;
using FavouriteKind = TelvarEnums::FavouriteKind;
using MultiviewButton = TelvarEnums::MultiviewButton;
using SeriesSort = TelvarEnums::SeriesSort;
using VodSort = TelvarEnums::VodSort;
using StartChoice = TelvarEnums::StartChoice;

namespace enum_detail {
// The German names that files and log lines carry for an enumeration whose values read as
// English in the code: the type's name and one name per value, in declared order. Types
// without a row are written by their code names.
template <typename E>
struct StoredNames
{
    static constexpr const char *type = nullptr;
    static constexpr std::array<const char *, 0> values{};
};
} // namespace enum_detail

#define TELVAR_STORED_NAMES(E, TYPE, ...)                                                             \
    template <>                                                                                      \
    struct enum_detail::StoredNames<E>                                                               \
    {                                                                                                \
        static constexpr const char *type = TYPE;                                                    \
        static constexpr std::array values{__VA_ARGS__};                                             \
    };

TELVAR_STORED_NAMES(CategoryLanding, "LandZiel", "ganzHoch", "hoch", "runter", "ganzRunter")
TELVAR_STORED_NAMES(PerformanceSeal, "Guetesiegel", "schwach", "ausreichend", "gut", "sehrGut")
TELVAR_STORED_NAMES(WatchdogFinding, "Befund", "ruhig", "still", "ohneBild")
TELVAR_STORED_NAMES(BrakeLane, "BremsSpur", "anbieter", "tmdb")
TELVAR_STORED_NAMES(Sport, "Sportart", "fussball", "handball", "darts", "basketball", "formel1", "eishockey")
TELVAR_STORED_NAMES(ChannelEvidence, "SenderBeleg", "anderes", "frei", "partie", "sportart", "wettbewerb")
TELVAR_STORED_NAMES(SportTickerMode, "SportMeldung", "aus", "verein", "auswahl", "alle")
TELVAR_STORED_NAMES(StorageRootKind, "SpeicherArt", "intern", "wechsel", "rechner")
TELVAR_STORED_NAMES(SupportChannelState, "SupportKanal", "bereit", "keinAnbieter", "keinNetz")
TELVAR_STORED_NAMES(UploadDecision, "UploadEntscheidung", "sofort", "verschieben")
TELVAR_STORED_NAMES(WeatherPlaceResult, "WetterOrtErgebnis", "gefunden", "keinNetz", "unbekannt")
TELVAR_STORED_NAMES(HostDisplayKind, "AnzeigeArt", "adresse", "name", "aus")
TELVAR_STORED_NAMES(MovedRowFocus, "SchiebeFokus", "hoch", "runter")
TELVAR_STORED_NAMES(FavouriteKind, "FavArt", "normal", "ab18")
TELVAR_STORED_NAMES(MultiviewButton, "MultiviewKnopf", "ansicht", "beenden")
TELVAR_STORED_NAMES(StartChoice, "StartWahl", "plakat", "weiter")

#undef TELVAR_STORED_NAMES

namespace enum_detail {
// C++ keywords cannot be value names; such values carry a trailing underscore in the code
// and their plain name everywhere else ("private", "auto").
QString storedName(const char *key);
QByteArray codeName(const QString &name);
} // namespace enum_detail

// The stored name of a value ("m3u").
template <typename E>
QString enumName(E value)
{
    using Stored = enum_detail::StoredNames<E>;
    if constexpr (Stored::values.size() > 0) {
        const auto position = static_cast<std::size_t>(value);
        return position < Stored::values.size() ? QString::fromLatin1(Stored::values[position]) : QString();
    } else {
        const char *key = QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value));
        return key ? enum_detail::storedName(key) : QString();
    }
}

// The text of a value in log lines ("SourceKind.m3u").
template <typename E>
QString enumText(E value)
{
    const char *type = enum_detail::StoredNames<E>::type;
    return QString::fromLatin1(type ? type : QMetaEnum::fromType<E>().name()) + QLatin1Char('.') + enumName(value);
}

// The value of a stored name, matched exactly; none for anything else.
template <typename E>
std::optional<E> enumFromName(const QString &name)
{
    using Stored = enum_detail::StoredNames<E>;
    if constexpr (Stored::values.size() > 0) {
        for (std::size_t i = 0; i < Stored::values.size(); ++i) {
            if (name == QLatin1String(Stored::values[i]))
                return static_cast<E>(i);
        }
        return std::nullopt;
    }
    const QByteArray code = enum_detail::codeName(name);
    if (code.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int v = QMetaEnum::fromType<E>().keyToValue(code.constData(), &ok);
    if (!ok)
        return std::nullopt;
    return static_cast<E>(v);
}

template <typename E>
E enumFromName(const QString &name, E fallback)
{
    return enumFromName<E>(name).value_or(fallback);
}

// For the enumerations stored by position (the sort orders): out of range gives `fallback`.
template <typename E>
E enumFromPosition(int position, E fallback)
{
    const QMetaEnum me = QMetaEnum::fromType<E>();
    if (position < 0 || position >= me.keyCount())
        return fallback;
    return static_cast<E>(me.value(position));
}

template <typename E>
int enumCount()
{
    return QMetaEnum::fromType<E>().keyCount();
}

// The readers whose fall-back for an unknown name is fixed.
AppAccent accentFromName(const QString &name);      // unknown: aurum
Optik optikFromName(const QString &name);           // "kacheln", "kino", anything else klassisch
SourceKind sourceKindFromName(const QString &name); // unknown: xtream
PrivateKind privateKindFromName(const QString &name); // unknown: video
SourceType sourceTypeFromName(const QString &name); // unknown: local
