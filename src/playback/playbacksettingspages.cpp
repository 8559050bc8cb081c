/*
 * Supplies the playback settings pages with texts and lists, worked out afresh from SettingsStore
 * on every read, and writes the pages' choices back. The constructor joins four store signals to
 * the single changed signal, so QML rereads every property after any of them. Each setter hands
 * the store's write future to tellWhenSaved or tellIfNotSaved. These wait for it on this object
 * and emit messageRequested for kMessageMs. Localized texts come from L::current() at the moment
 * of the call.
 */
#include "playback/playbacksettingspages.h"

#include "core/futures.h"
#include "core/settingsstore.h"
#include "l10n/l.h"
#include "playback/playbacksettings.h"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

int multiviewTileLimit(int manual)
{
    // e.g. 0 (automatic) gives 2 and 6 gives 4.
    return std::clamp(manual, 2, 4);
}

QString pictureSizeLabel(double factor)
{
    const auto l = L::current();
    // Exact comparisons: only the stored values 0, 1 and 0.75 get their own names. Any other
    // factor, e.g. 0.6, gets the half-size label.
    if (factor == 0.0)
        return l->automatic();
    if (factor == 1.0)
        return l->pictureSizeFull();
    if (factor == 0.75)
        return l->pictureSize75();
    return l->pictureSize50();
}

QString measuredPictureLoadText(const PlaybackSettings &values)
{
    // Only the automatic size (0) shows measurements.
    if (values.videoScale != 0.0)
        return {};
    const double copy = values.learnedPixelRates.value(QStringLiteral("copy"), 0.0);
    const double direct = values.learnedPixelRates.value(QStringLiteral("direct"), 0.0);
    // A positive rate under any path counts, even one other than copy and direct. In that case
    // only the note line may appear.
    const bool anyLearned = std::any_of(values.learnedPixelRates.cbegin(), values.learnedPixelRates.cend(),
                                        [](double rate) { return rate > 0; });
    if (!anyLearned)
        return {};
    const auto l = L::current();
    QStringList lines;
    if (copy > 0)
        lines << l->measuredSafePath(int(std::lround(copy / 1e6)), int(std::lround(copy / 2073600.0)));
    if (direct > 0)
        lines << l->measuredFastPath(int(std::lround(direct / 1e6)));
    lines << l->measuredPictureNote();
    return lines.join(QLatin1Char('\n'));
}

QString bufferVerdict(int seconds)
{
    const auto l = L::current();
    // Bands: up to 6 s is very tight, 7..15 balanced, 16..35 calm, above 35 very large. e.g. 20
    // gives calm.
    if (seconds <= 6)
        return l->bufferVeryTight();
    if (seconds <= 15)
        return l->bufferBalanced();
    if (seconds <= 35)
        return l->bufferCalm();
    return l->bufferVeryLarge();
}

PlaybackSettingsPages::PlaybackSettingsPages(SettingsStore &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // Any of these four store signals may change a shown value. Each maps to the one changed
    // signal that every property names as its notifier.
    for (auto signal : {&SettingsStore::playbackChanged, &SettingsStore::deviceChanged, &SettingsStore::lookChanged,
                        &SettingsStore::changeCounterChanged})
        connect(&m_settings, signal, this, &PlaybackSettingsPages::changed);
}

QString PlaybackSettingsPages::controlsSummary() const
{
    return m_settings.look().tvMode ? L::current()->remoteControlTvMode() : L::current()->mouseAndFinger();
}

double PlaybackSettingsPages::videoScale() const
{
    return m_settings.playback().videoScale;
}

QVariantList PlaybackSettingsPages::pictureSizes() const
{
    const auto l = L::current();
    // The array's order is the order on the page. chosen compares exactly with the stored factor,
    // so a stored factor outside these four marks none as chosen.
    const struct
    {
        double value;
        QString description;
    } sizes[] = {{0.0, l->pictureSizeAutomaticText()},
                 {1.0, l->pictureSizeFullText()},
                 {0.75, l->pictureSize75Text()},
                 {0.5, l->pictureSize50Text()}};
    QVariantList list;
    for (const auto &size : sizes) {
        list.append(QVariantMap{{QStringLiteral("value"), size.value},
                                {QStringLiteral("label"), pictureSizeLabel(size.value)},
                                {QStringLiteral("description"), size.description},
                                {QStringLiteral("chosen"), size.value == videoScale()}});
    }
    return list;
}

QString PlaybackSettingsPages::measuredText() const
{
    return measuredPictureLoadText(m_settings.playback());
}

bool PlaybackSettingsPages::safeFilm() const
{
    return m_settings.playback().safeMovieDecoder;
}

QString PlaybackSettingsPages::safeFilmSummary() const
{
    return safeFilm() ? L::current()->safeFilmPathOn() : L::current()->safeFilmPathOff();
}

bool PlaybackSettingsPages::safeLive() const
{
    return m_settings.playback().safeLiveDecoder;
}

QString PlaybackSettingsPages::safeLiveSummary() const
{
    return safeLive() ? L::current()->safeLivePathOn() : L::current()->safeLivePathOff();
}

int PlaybackSettingsPages::multiviewManual() const
{
    return m_settings.playback().multiviewManual;
}

QString PlaybackSettingsPages::multiviewSummary() const
{
    const PlaybackSettings &p = m_settings.playback();
    // The shown count is the manual choice held to 2..4, so automatic (below 1) shows 2.
    const int n = multiviewTileLimit(p.multiviewManual);
    if (p.multiviewManual < 1) {
        // In automatic mode, a measured value of exactly 1 gets the only-one-smooth text. Any
        // other measured value gets the automatic text with the held count.
        if (p.multiviewMeasured == 1)
            return L::current()->multiviewOnlyOneSmooth();
        return L::current()->multiviewAutomaticPictures(n);
    }
    return L::current()->multiviewPictures(n);
}

QVariantList PlaybackSettingsPages::multiviewChoices() const
{
    QVariantList list;
    for (int value : {0, 2, 3, 4}) {
        // The automatic choice is labeled with 2, the count multiviewSummary shows for automatic
        // unless the measurement is 1.
        const QString label = value == 0 ? L::current()->multiviewAutomaticPictures(2) : L::current()->multiviewPictures(value);
        list.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("chosen"), value == multiviewManual()}});
    }
    return list;
}

bool PlaybackSettingsPages::nextEpisodeOn() const
{
    return !m_settings.playback().nextEpisodeOff;
}

QString PlaybackSettingsPages::nextEpisodeSummary() const
{
    return nextEpisodeOn() ? L::current()->nextEpisodeOnText() : L::current()->nextEpisodeOffText();
}

bool PlaybackSettingsPages::introOn() const
{
    return !m_settings.playback().introOff;
}

QString PlaybackSettingsPages::introSummary() const
{
    return introOn() ? L::current()->introOnText() : L::current()->introOffText();
}

QString PlaybackSettingsPages::bufferSummary() const
{
    const PlaybackSettings &p = m_settings.playback();
    // The fixed summary shows the stored seconds as they are, not held to 3..120.
    return p.bufferAutomatic ? L::current()->bufferAutomaticSummary() : L::current()->bufferFixedSummary(p.bufferSeconds);
}

QString PlaybackSettingsPages::startSummary() const
{
    const DeviceSettings &d = m_settings.device();
    // Either autostart switch being on counts as on.
    return (d.autoStartOnBoot || d.autoStartOnWake) ? L::current()->autostartOnSummary()
                                                      : L::current()->autostartOffSummary();
}

bool PlaybackSettingsPages::bufferAutomatic() const
{
    return m_settings.playback().bufferAutomatic;
}

int PlaybackSettingsPages::bufferFixedSeconds() const
{
    // The stored value as it is, not held to 3..120 as bufferSecondsFor does.
    return m_settings.playback().bufferSeconds;
}

namespace {
QString learnedText(const PlaybackSettings &p, bool live)
{
    // A learned value of 1 s or more is shown as it is. Otherwise the starting value from
    // bufferSecondsFor is shown: 30 s in automatic mode, or the fixed seconds held to 3..120.
    const int learned = live ? p.learnedBufferLive : p.learnedBufferVod;
    if (learned >= 1)
        return L::current()->bufferSecondsValue(learned);
    return L::current()->bufferStartingValue(bufferSecondsFor(p, live));
}
} // namespace

QString PlaybackSettingsPages::learnedLiveText() const
{
    return learnedText(m_settings.playback(), true);
}

QString PlaybackSettingsPages::learnedVodText() const
{
    return learnedText(m_settings.playback(), false);
}

void PlaybackSettingsPages::tellWhenSaved(const QFuture<WriteResult> &write, const QString &applies)
{
    // Runs with this object as context once the write finishes. A good write shows the page's own
    // notice, e.g. applies from the next channel; a failed one shows the not-saved text.
    whenFinished(write, this, [this, applies](const WriteResult &result) {
        emit messageRequested(result.ok ? applies : L::current()->settingNotSaved(), kMessageMs);
    });
}

void PlaybackSettingsPages::tellIfNotSaved(const QFuture<WriteResult> &write)
{
    // A successful write shows no message; only a failed write is reported.
    whenFinished(write, this, [this](const WriteResult &result) {
        if (!result.ok)
            emit messageRequested(L::current()->settingNotSaved(), kMessageMs);
    });
}

void PlaybackSettingsPages::setSafeFilm(bool on)
{
    tellWhenSaved(m_settings.setSafeFilmDecoder(on), L::current()->appliesFromNextChannel());
}

void PlaybackSettingsPages::setSafeLive(bool on)
{
    tellWhenSaved(m_settings.setSafeLiveDecoder(on), L::current()->appliesFromNextChannel());
}

void PlaybackSettingsPages::setNextEpisodeOn(bool on)
{
    // The store keeps the inverse flag, so on is passed negated.
    tellWhenSaved(m_settings.setNextEpisodeOff(!on), L::current()->appliesFromNextChannel());
}

void PlaybackSettingsPages::setIntroOn(bool on)
{
    tellWhenSaved(m_settings.setIntroOff(!on), L::current()->appliesFromNextChannel());
}

void PlaybackSettingsPages::setMultiviewManual(int pictures)
{
    // Saved without a success notice, as are the buffer settings below.
    tellIfNotSaved(m_settings.setMultiviewManual(pictures));
}

void PlaybackSettingsPages::chooseVideoScale(double factor)
{
    tellWhenSaved(m_settings.setVideoScale(factor), L::current()->appliesFromNextPicture());
}

void PlaybackSettingsPages::setBuffer(bool automatic, int seconds)
{
    tellIfNotSaved(m_settings.setBuffer(automatic, seconds));
}

void PlaybackSettingsPages::resetLearnedBuffers()
{
    tellIfNotSaved(m_settings.resetLearnedBuffers());
}
