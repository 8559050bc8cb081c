#pragma once
// The automatic buffer of one player page. With `bufferAuto` on, playback that stutters
// raises the reserve the engine reads ahead (×1.6), long calm lowers it (by an eighth after
// 12 quiet minutes), always within 4..60 s, and the value reached is stored as the learned
// buffer of the player's kind, where the next player of that kind starts. The regulator is
// given the page's controller and applies every change through it.
//
// The page calls restart() for every stream it opens and dispose() when it leaves; buffering
// reports go to onStutter(), or, on the live player, to onLiveBuffering(), which also
// handles channels without variants and a picture that cannot keep up.

#include <QObject>

class Clock;
class ClockTimer;
class PlayerController;
class SettingsStore;

class BufferRegulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMinSeconds = 4;
    static constexpr int kMaxSeconds = 60;
    static constexpr double kRaiseFactor = 1.6;
    static constexpr qint64 kQuietUs = 720000000LL;  // 12 minutes
    static constexpr qint64 kStartGraceUs = 8000000; // stutters in a stream's first 8 s
    static constexpr qint64 kSpacingUs = 5000000;    // a stutter less than 5 s after the last
    static constexpr qint64 kRepeatUs = 60000000;    // third stutter on: 60 s since the last change
    static constexpr int kSingleVariantFloor = 8;

    // Whether this stream's stutters reach the regulator. A live channel without further
    // variants gets one fixed step instead (onLiveBuffering), so no quiet timer may lower a
    // buffer whose stutters are never seen.
    enum class Feed { regulated, singleVariant };

    // Starts at the value a player of this kind starts with (bufferSecondsFor).
    BufferRegulator(PlayerController &player, SettingsStore &settings, bool live, Clock *clock = nullptr,
                    QObject *parent = nullptr);
    ~BufferRegulator() override;

    bool isLive() const { return m_live; }
    int seconds() const { return m_seconds; }
    int stutters() const { return m_stutters; }
    bool canGrow() const { return m_seconds < kMaxSeconds; }
    bool quietTimerActive() const;

    // A new stream starts: stutters counted from zero, the quiet timer armed anew (only for
    // a regulated feed). Seconds and the times of the last stutter and change stay.
    void restart(Feed feed = Feed::regulated);
    // The player reported buffering.
    void onStutter();
    // A buffering report of the live player: not the line's fault when the picture is the
    // bottleneck; with several variants the regulator decides; a single variant gets one
    // step to at least 8 s per channel start, applied directly and not learned.
    void onLiveBuffering(bool severalVariants);
    void dispose();

private:
    void setSeconds(int value, const QString &reason);
    void onQuietTimer();
    void armQuietTimer();
    bool automatic() const;

    PlayerController &m_player;
    SettingsStore &m_settings;
    const bool m_live;
    Clock *m_clock;
    ClockTimer *m_quietTimer = nullptr;
    int m_seconds = 30;
    bool m_hasStreamStart = false;
    qint64 m_streamStartUs = 0;
    qint64 m_lastStutterUs = 0;
    qint64 m_lastChangeUs = 0;
    int m_stutters = 0;
    bool m_singleStepDone = false;
    bool m_disposed = false;
};
