/*
 * Keeps the providers of source frame rates and, at each evaluation, compares the window's frame
 * rate with the one reported source rate. Two losing evaluations in a row switch live TV to its
 * own window through the settings.
 */
#include "diagnostics/livetexturejudge.h"

#include "core/log.h"
#include "core/settingsstore.h"

void LiveTextureJudge::addProvider(SourceRateProvider *provider)
{
    // Null and already registered providers are ignored.
    if (provider && !m_providers.contains(provider))
        m_providers.append(provider);
}

void LiveTextureJudge::removeProvider(SourceRateProvider *provider)
{
    m_providers.removeAll(provider);
}

void LiveTextureJudge::judgeMinute(int frames, qint64 elapsedMs, const QString &label, int openPlayers)
{
    // Judges only for beta updates, exactly one open player and live TV not yet switched.
    if (!m_settings.device().betaUpdates || openPlayers != 1 || m_settings.playback().liveTextureTooSlow)
        return;
    QList<double> rates;
    for (SourceRateProvider *p : std::as_const(m_providers)) {
        if (const auto fps = p->sourceFps())
            rates.append(*fps);
    }
    // Exactly one provider must report. A minute with two or no rates, or shorter than 50 s, is
    // skipped without touching m_losses.
    if (rates.size() != 1 || label != QLatin1String("live") || elapsedMs < 50000 || rates.first() < 40)
        return;
    const double source = rates.first();
    // E.g. 2700 frames in 60000 ms gives 45/s; against a 50 fps source the bar is 47.5, so this
    // counts as a loss.
    const double surface = double(frames) * 1000.0 / double(elapsedMs);
    const QString head = QStringLiteral("BILDWEG Textur: Oberflaeche %1/s bei Quelle %2 fps \u2014 ")
                             .arg(QString::number(surface, 'f', 1), QString::number(source, 'f', 0));
    if (surface >= 0.95 * source) {
        // A minute that keeps up resets the run of losses.
        m_losses = 0;
        appendLog(head + QStringLiteral("kommt mit"));
        return;
    }
    ++m_losses;
    appendLog(head + QStringLiteral("verliert (%1/2)").arg(m_losses));
    // Reached at the second loss in a row.
    if (m_losses >= 2) {
        appendLog(QStringLiteral("BILDWEG Live-TV bekommt ab dem naechsten Oeffnen das eigene Fenster "
                                 "(Oberflaeche %1/s, Quelle %2 fps)")
                      .arg(QString::number(surface, 'f', 1), QString::number(source, 'f', 0)));
        m_settings.setLiveWindow(std::nullopt, true); // a failed save is ignored
    }
}
