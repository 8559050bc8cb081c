#pragma once
// The on-screen keyboard for remote-control users: its key rows in the layout of the UI
// language, the geometry that fits the window, the geometric arrow-key moves between keys
// (wrapping round at the edges), the long-press rule for capitals and its few log lines.
// OnScreenKeyboard.qml holds the dialog's layout; everything it decides is here.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QQuickItem;

// The German layout exactly for "de"; accent rows looked up by this code ("iw" reads "he").
QString keyboardLanguage(const QString &uiLanguageCode);
// Digits, three letter rows (the backspace key follows the third), the language's accent
// rows, two symbol rows. The space and confirm keys are not part of these rows.
QList<QStringList> keyboardRows(const QString &language);
// How many rows the accent keys take at twelve keys a line.
int accentLineCount(const QString &language);
// A key whose character has distinct upper- and lower-case forms.
bool isLetterKey(const QString &character);

struct KeyboardGeometry
{
    qreal keyWidth = 46;
    qreal keyHeight = 44;
    qreal contentWidth = 0;
    bool compact = false;
    // Space around the dialog and inside it, left/right and top/bottom.
    qreal outerH = 0;
    qreal outerV = 0;
    qreal innerH = 24;
    qreal innerTop = 20;
    qreal innerBottom = 20;
};
KeyboardGeometry keyboardGeometry(QSizeF window, const QString &language);

// Index of the key an arrow key moves to among `keys` (their rectangles in tree order), or
// -1 when there is none. `focused` is the index of the focused key.
int keypadTarget(const QList<QRectF> &keys, int focused, int key);

class OnScreenKeyboardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY layoutChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool obscure READ obscure WRITE setObscure NOTIFY textChanged)
    Q_PROPERTY(QString displayText READ displayText NOTIFY textChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY layoutChanged)
    Q_PROPERTY(int accentRowCount READ accentRowCount NOTIFY layoutChanged)
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY geometryChanged)
    Q_PROPERTY(qreal devicePixelRatio MEMBER m_dpr NOTIFY geometryChanged)
    Q_PROPERTY(qreal keyWidth READ keyWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal keyHeight READ keyHeight NOTIFY geometryChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY geometryChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY geometryChanged)
    Q_PROPERTY(qreal outerH READ outerH NOTIFY geometryChanged)
    Q_PROPERTY(qreal outerV READ outerV NOTIFY geometryChanged)
    Q_PROPERTY(qreal innerH READ innerH NOTIFY geometryChanged)
    Q_PROPERTY(qreal innerTop READ innerTop NOTIFY geometryChanged)
    Q_PROPERTY(qreal innerBottom READ innerBottom NOTIFY geometryChanged)
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kMaxLogLines = 12;

    explicit OnScreenKeyboardState(QObject *parent = nullptr);

    QString language() const { return m_language; }
    void setLanguage(const QString &uiLanguageCode);
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool obscure() const { return m_obscure; }
    void setObscure(bool on);
    QString displayText() const;
    QVariantList rows() const;
    int accentRowCount() const { return accentLineCount(m_language); }
    QSizeF windowSize() const { return m_window; }
    void setWindowSize(QSizeF size);
    qreal keyWidth() const { return m_geo.keyWidth; }
    qreal keyHeight() const { return m_geo.keyHeight; }
    qreal contentWidth() const { return m_geo.contentWidth; }
    bool compact() const { return m_geo.compact; }
    qreal outerH() const { return m_geo.outerH; }
    qreal outerV() const { return m_geo.outerV; }
    qreal innerH() const { return m_geo.innerH; }
    qreal innerTop() const { return m_geo.innerTop; }
    qreal innerBottom() const { return m_geo.innerBottom; }

    Q_INVOKABLE void insert(const QString &s);
    Q_INVOKABLE void deleteLast();
    Q_INVOKABLE static bool isLetter(const QString &character) { return isLetterKey(character); }

    // OK on a letter key: the press notes the time (unless one is noted); the release
    // returns the character to insert, upper case when held for 0.5 s or longer.
    Q_INVOKABLE void selectDown();
    Q_INVOKABLE QString selectUp(const QString &character);
    Q_INVOKABLE bool selectHeld() const { return m_pressStartMs >= 0; }

    // The keypad's arrow keys; true when the focus moved.
    Q_INVOKABLE bool moveInKeypad(QQuickItem *keypad, int key);
    // A key that nothing consumed: logged by kind and the type of the focused control only.
    Q_INVOKABLE void logUnhandledKey(const QString &eventText, int key, QObject *focused);
    void log(const QString &message);
    int logCount() const { return m_logCount; }
    QString screenInfo() const { return m_screenInfo; }

Q_SIGNALS:
    void textChanged();
    void layoutChanged();
    void geometryChanged();

private:
    void updateGeometry();

    QString m_language = QStringLiteral("en");
    QString m_text;
    bool m_obscure = false;
    QSizeF m_window{1280, 720};
    qreal m_dpr = 1.0;
    KeyboardGeometry m_geo;
    int m_logCount = 0;
    QString m_screenInfo;
    qint64 m_pressStartMs = -1;
};

// What QML needs of the focus machinery for text fields: a directional move that waits a
// few frames for the focus to come back after a dialog closed.
class TvInput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Moves the focus from `from` up or down once `from` (or something inside it) holds it,
    // trying again after each of up to `tries` frames.
    Q_INVOKABLE void moveFocusFrom(QQuickItem *from, int key, int tries = 10);
    Q_INVOKABLE bool isSelectKey(int key, int modifiers) const;
    // Read from the application's focus environment at the moment of the key.
    Q_INVOKABLE bool tvMode() const;
};
