#pragma once
// The ticker bar: a one-line strip over a playing picture. Services hand a text to the
// application-wide registry, which gives it to the bar that registered last; the text
// scrolls once from the right edge to the left edge and the strip disappears again.

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

class TickerBarState;

namespace TickerBar {
// False (nothing happens) when no bar is registered; else the last registered bar takes it.
bool show(const QString &text);
bool isShown();
// The sports ticker's display callback: the same as show.
bool onTickerText(const QString &text);
// The bar's text style, for drawing and for measuring.
QFont textFont();
// Duration of a run over a strip of width `stripWidth` for a padded text width, in ms.
int runDurationMs(double stripWidth, double textWidth);
const QList<QPointer<TickerBarState>> &registry();
} // namespace TickerBar

class TickerBarState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TickerBarModel)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY textChanged)
    Q_PROPERTY(double textWidth READ textWidth NOTIFY textChanged)
    Q_PROPERTY(bool runStarted READ runStarted NOTIFY textChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY runPrepared)
public:
    static constexpr double kInset = 16.0;
    static constexpr double kHeight = 36.0;
    static constexpr double kSpeed = 120.0; // logical pixels per second
    static constexpr int kMinRunMs = 5000;
    static constexpr int kMaxRunMs = 45000;

    explicit TickerBarState(QObject *parent = nullptr);
    ~TickerBarState() override;

    bool active() const { return m_active; }
    void setActive(bool on);
    QString text() const { return m_text.value_or(QString()); }
    bool hasText() const { return m_text.has_value(); }
    double textWidth() const { return m_textWidth; }
    bool runStarted() const { return m_runStarted; }
    int durationMs() const { return m_durationMs; }

    void showText(const QString &text);
    static double measureText(const QString &text);
    // Called when the strip is laid out with width W; prepares the run once per text.
    Q_INVOKABLE void startRun(double width);
    // The strip's run finished: the bar collapses.
    Q_INVOKABLE void runCompleted();
    // The page tears the bar down: it leaves the registry and takes no more texts.
    Q_INVOKABLE void unmount();

Q_SIGNALS:
    void activeChanged();
    void textChanged();
    // The run is prepared; the view starts it after the current frame.
    void runPrepared();
    // The view stops its run where it is (a new text arrived).
    void stopRun();

private:
    void registerSelf();

    bool m_active = false;
    bool m_mounted = true;
    std::optional<QString> m_text;
    double m_textWidth = 0;
    bool m_runStarted = false;
    int m_durationMs = 0;
};
