#pragma once
// The logic of the HDR badge over a player: each time the player starts playing it polls
// the stream's video format every 1.5 s (at most 11 reads) and, when the format carries an
// HDR kind, reveals the badge for 8 s. Timers run on the controller's clock.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class ClockTimer;
class PlayerController;

class VideoFormatBadgeModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlayerController *controller READ controller WRITE setController NOTIFY controllerChanged)
    // Whether the badge is on screen; polls that find it gone do nothing.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool revealed READ isRevealed NOTIFY revealedChanged)
    Q_PROPERTY(QString hdrKind READ hdrKind NOTIFY revealedChanged)
public:
    static constexpr int kPollMs = 1500;
    static constexpr int kMaxTries = 10;
    static constexpr int kShowMs = 8000;

    explicit VideoFormatBadgeModel(QObject *parent = nullptr);
    ~VideoFormatBadgeModel() override;

    PlayerController *controller() const { return m_controller; }
    void setController(PlayerController *controller);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isRevealed() const { return m_revealed; }
    QString hdrKind() const { return m_hdrKind; }

Q_SIGNALS:
    void controllerChanged();
    void activeChanged();
    void revealedChanged();

private:
    void onPlaying(bool playing);
    void poll();
    void reveal(const QString &kind);
    void stopPoll();
    void stopHide();

    QPointer<PlayerController> m_controller;
    QMetaObject::Connection m_conn;
    bool m_active = true;
    bool m_revealed = false;
    QString m_hdrKind;
    int m_tries = 0;
    ClockTimer *m_poll = nullptr;
    ClockTimer *m_hide = nullptr;
};
