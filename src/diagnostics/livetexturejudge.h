#pragma once
// Judges, for beta testers, whether live TV's picture through the window's texture keeps up
// with the source: two minutes in a row below 95 % of a source of 40 fps or more, and live TV
// opens its own window from then on ("liveTexturZuLangsam"). It asks the providers that report
// the source's frame rate of the picture being shown; with none registered it never judges.

#include <QList>
#include <QString>

#include <optional>

class SettingsStore;

class SourceRateProvider
{
public:
    virtual ~SourceRateProvider() = default;
    // The source frame rate of the picture being shown; none when nothing is shown.
    virtual std::optional<double> sourceFps() const = 0;
};

class LiveTextureJudge
{
public:
    explicit LiveTextureJudge(SettingsStore &settings) : m_settings(settings) {}

    void addProvider(SourceRateProvider *provider);
    void removeProvider(SourceRateProvider *provider);

    void judgeMinute(int frames, qint64 elapsedMs, const QString &label, int openPlayers);
    int lossesInRow() const { return m_losses; }

private:
    SettingsStore &m_settings;
    QList<SourceRateProvider *> m_providers;
    int m_losses = 0;
};
