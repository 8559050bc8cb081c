#pragma once
// Telvar's own enumerations. Their value names double as the text that files, settings and
// log lines carry, so they are declared once here with Qt's meta-object names: a stored
// value is its name exactly as written (letter case included), never its position, unless
// noted; the text of a value in a log line is "<Type>.<value>".

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

class TelvarEnums
{
    Q_GADGET
public:
    enum class AppAccent { nova, amber, aurum, lagoon, ember, nebula, cobalt, twilight };
    Q_ENUM(AppAccent)
    enum class LandZiel { ganzHoch, hoch, runter, ganzRunter };
    Q_ENUM(LandZiel)
    enum class PlayerAction { playPause, seekBack, seekForward, showControls, exitFullscreen };
    Q_ENUM(PlayerAction)
    enum class Optik { kino, kacheln, klassisch };
    Q_ENUM(Optik)
    enum class Guetesiegel { schwach, ausreichend, gut, sehrGut };
    Q_ENUM(Guetesiegel)
    enum class Befund { ruhig, still, ohneBild };
    Q_ENUM(Befund)
    enum class ProbeStatus { ok, authFailed, noListing, noMedia, notFound, unreachable, unsupported };
    Q_ENUM(ProbeStatus)
    enum class PrivateKind { video, series, image };
    Q_ENUM(PrivateKind)
    enum class SourceType { local, http, ftp, smb };
    Q_ENUM(SourceType)
    enum class BremsSpur { anbieter, tmdb };
    Q_ENUM(BremsSpur)
    enum class EinstellungenZugang { frei, nurMitPin, offenMitHinweis };
    Q_ENUM(EinstellungenZugang)
    enum class RecordingType { live, vod };
    Q_ENUM(RecordingType)
    enum class RecordingState { running, done, error, cancelled };
    Q_ENUM(RecordingState)
    enum class SearchArea { vod, series, live, mediathek, private_, recordings };
    Q_ENUM(SearchArea)
    enum class Sportart { fussball, handball, darts, basketball, formel1, eishockey };
    Q_ENUM(Sportart)
    enum class SenderBeleg { anderes, frei, partie, sportart, wettbewerb };
    Q_ENUM(SenderBeleg)
    enum class SportMeldung { aus, verein, auswahl, alle };
    Q_ENUM(SportMeldung)
    enum class SpeicherArt { intern, wechsel, rechner };
    Q_ENUM(SpeicherArt)
    enum class SupportKanal { bereit, keinAnbieter, keinNetz };
    Q_ENUM(SupportKanal)
    enum class UploadEntscheidung { sofort, verschieben };
    Q_ENUM(UploadEntscheidung)
    enum class VpnMode { fastest, fixed, priority };
    Q_ENUM(VpnMode)
    enum class WetterOrtErgebnis { gefunden, keinNetz, unbekannt };
    Q_ENUM(WetterOrtErgebnis)
    enum class AnzeigeArt { adresse, name, aus };
    Q_ENUM(AnzeigeArt)
    enum class AdressModus { an, aus, auto_ };
    Q_ENUM(AdressModus)
    enum class SourceKind { xtream, m3u, stalker, ard };
    Q_ENUM(SourceKind)
    enum class ZugangBefund { gut, abgelehnt, nichtErreichbar, adresseUnlesbar };
    Q_ENUM(ZugangBefund)
    enum class Ziel { kategorien, inhalt, symbolleiste, richtungssuche };
    Q_ENUM(Ziel)
    enum class SchiebeFokus { hoch, runter };
    Q_ENUM(SchiebeFokus)
    enum class FavArt { normal, ab18 };
    Q_ENUM(FavArt)
    enum class MultiviewAnsicht { bildImBild, nebeneinander, einsGrossZweiKlein, raster, maximiert };
    Q_ENUM(MultiviewAnsicht)
    enum class KachelFehler { anbieterLehntAb, anderenUnterbauVersuchen, geraetVoll, sonstiges };
    Q_ENUM(KachelFehler)
    enum class MultiviewArt { live, film, folge };
    Q_ENUM(MultiviewArt)
    // State of a multiview tile and the two buttons of the multiview page.
    enum class KachelZustand { laedt, laeuft, fehler };
    Q_ENUM(KachelZustand)
    enum class MultiviewKnopf { ansicht, beenden };
    Q_ENUM(MultiviewKnopf)
    enum class SeriesSort { alphabetical, yearDesc, ratingDesc };
    Q_ENUM(SeriesSort)
    enum class VodSort { alphabetical, addedDesc, releaseDesc };
    Q_ENUM(VodSort)
    enum class StartWahl { plakat, weiter };
    Q_ENUM(StartWahl)
};

using AppAccent = TelvarEnums::AppAccent;
using LandZiel = TelvarEnums::LandZiel;
using PlayerAction = TelvarEnums::PlayerAction;
using Optik = TelvarEnums::Optik;
using Guetesiegel = TelvarEnums::Guetesiegel;
using Befund = TelvarEnums::Befund;
using ProbeStatus = TelvarEnums::ProbeStatus;
using PrivateKind = TelvarEnums::PrivateKind;
using SourceType = TelvarEnums::SourceType;
using BremsSpur = TelvarEnums::BremsSpur;
using EinstellungenZugang = TelvarEnums::EinstellungenZugang;
using RecordingType = TelvarEnums::RecordingType;
using RecordingState = TelvarEnums::RecordingState;
using SearchArea = TelvarEnums::SearchArea;
using Sportart = TelvarEnums::Sportart;
using SenderBeleg = TelvarEnums::SenderBeleg;
using SportMeldung = TelvarEnums::SportMeldung;
using SpeicherArt = TelvarEnums::SpeicherArt;
using SupportKanal = TelvarEnums::SupportKanal;
using UploadEntscheidung = TelvarEnums::UploadEntscheidung;
using VpnMode = TelvarEnums::VpnMode;
using WetterOrtErgebnis = TelvarEnums::WetterOrtErgebnis;
using AnzeigeArt = TelvarEnums::AnzeigeArt;
using AdressModus = TelvarEnums::AdressModus;
using SourceKind = TelvarEnums::SourceKind;
using ZugangBefund = TelvarEnums::ZugangBefund;
using Ziel = TelvarEnums::Ziel;
using SchiebeFokus = TelvarEnums::SchiebeFokus;
using FavArt = TelvarEnums::FavArt;
using MultiviewAnsicht = TelvarEnums::MultiviewAnsicht;
using KachelFehler = TelvarEnums::KachelFehler;
using MultiviewArt = TelvarEnums::MultiviewArt;
using KachelZustand = TelvarEnums::KachelZustand;
using MultiviewKnopf = TelvarEnums::MultiviewKnopf;
using SeriesSort = TelvarEnums::SeriesSort;
using VodSort = TelvarEnums::VodSort;
using StartWahl = TelvarEnums::StartWahl;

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
    const char *key = QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value));
    return key ? enum_detail::storedName(key) : QString();
}

// The text of a value in log lines ("SourceKind.m3u").
template <typename E>
QString enumText(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().name()) + QLatin1Char('.') + enumName(value);
}

// The value of a stored name, matched exactly; none for anything else.
template <typename E>
std::optional<E> enumFromName(const QString &name)
{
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
