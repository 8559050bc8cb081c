/*
 * Decides everything about the remote-control keyboard that does not need QML: the key rows for a
 * UI language, the sizes that fit the window, and which key an arrow press moves to. Free
 * functions compute these from plain values. OnScreenKeyboardState holds the language, typed text
 * and window size, and recomputes KeyboardGeometry whenever the language or size changes,
 * announcing it through geometryChanged. moveInKeypad turns the keypad's focus candidates into
 * scene rectangles for keypadTarget, moves focus and then scrolls the new key into view. Capitals
 * come from timing selectDown against selectUp, and TvInput gives QML a focus move that retries
 * frame by frame.
 */
#include "shell/input/onscreenkeyboard.h"

#include "core/clock.h"
#include "core/log.h"
#include "shell/focus/focusenvironment.h"
#include "shell/focus/focusutil.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

// Splits a space-separated list into one string per key; SkipEmptyParts means doubled or trailing
// spaces never produce an empty key.
QStringList chars(const QString &spaced)
{
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QList<QStringList> accentRows(const QString &language)
{
    // Built once, on the first call. A language maps to one or more extra rows, and "el" gets two.
    // A code that is not listed, "en" and "de" among them, gets an empty list from value(), so no
    // accent rows are added.
    static const QHash<QString, QList<QStringList>> rows = {
        {QStringLiteral("fr"), {chars(QStringLiteral("à â ç é è ê ë î ï ô û ù"))}},
        {QStringLiteral("es"), {chars(QStringLiteral("á é í ñ ó ú ü ¿ ¡"))}},
        {QStringLiteral("pt"), {chars(QStringLiteral("á à â ç é ê í ó ô õ ú"))}},
        {QStringLiteral("it"), {chars(QStringLiteral("à è é ì í ò ó ù ú"))}},
        {QStringLiteral("nl"), {chars(QStringLiteral("é ë ï ö ü"))}},
        {QStringLiteral("pl"), {chars(QStringLiteral("ą ć ę ł ń ó ś ź ż"))}},
        {QStringLiteral("cs"), {chars(QStringLiteral("á č ď é ě í ň ó ř š ť ú ů ý ž"))}},
        {QStringLiteral("hu"), {chars(QStringLiteral("á é í ó ö ő ú ü ű"))}},
        {QStringLiteral("ro"), {chars(QStringLiteral("ă â î ș ț"))}},
        {QStringLiteral("tr"), {chars(QStringLiteral("ç ğ ı ö ş ü"))}},
        {QStringLiteral("da"), {chars(QStringLiteral("æ ø å"))}},
        {QStringLiteral("nb"), {chars(QStringLiteral("æ ø å"))}},
        {QStringLiteral("sv"), {chars(QStringLiteral("å ä ö"))}},
        {QStringLiteral("fi"), {chars(QStringLiteral("å ä ö"))}},
        {QStringLiteral("el"),
         {chars(QStringLiteral("α β γ δ ε ζ η θ ι κ λ μ ν ξ ο π ρ σ τ υ φ χ ψ ω")),
          chars(QStringLiteral("ά έ ή ί ό ύ ώ ϊ ϋ ς"))}},
        {QStringLiteral("ru"),
         {chars(QStringLiteral("й ц у к е н г ш щ з х ъ ф ы в а п р о л д ж э ё я ч с м и т ь б ю"))}},
        {QStringLiteral("uk"),
         {chars(QStringLiteral("й ц у к е н г ш щ з х ї ф і в а п р о л д ж є ґ я ч с м и т ь б ю"))}},
    };
    return rows.value(language);
}

// Scrolls only as far as needed: first so the key's end is visible, then its start.
void keepVisible(QQuickItem *item)
{
    // Walks every ancestor, so a key inside nested vertical flickables is scrolled into view in
    // each of them, innermost first; horizontal ones are left alone.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!FocusUtil::isFlickable(p) || FocusUtil::isHorizontal(p))
            continue;
        QQuickItem *content = FocusUtil::contentItemOf(p);
        // A flickable whose content does not hold the key cannot bring it into view by scrolling.
        if (!content || !content->isAncestorOf(item))
            continue;
        // Maps the key into the content's coordinates, the space the scroll offset is measured in.
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        qreal offset = FocusUtil::scrollOffset(p);
        const qreal view = FocusUtil::viewportExtent(p);
        // Example: offset 0, viewport 300, key spanning 320 to 364. The end check sets the offset
        // to 64 and the start check leaves it. A key taller than the viewport ends up with its top
        // aligned, because the start check runs second.
        if (r.bottom() > offset + view)
            offset = r.bottom() - view;
        if (r.top() < offset)
            offset = r.top();
        // Clamping keeps the offset inside the scroll range, so a key near the content's end
        // scrolls only as far as the end allows.
        offset = qBound(FocusUtil::minScrollOffset(p), offset, FocusUtil::maxScrollOffset(p));
        FocusUtil::setScrollOffset(p, offset);
    }
}

QPointF centre(const QRectF &r)
{
    return r.center();
}

} // namespace

QString keyboardLanguage(const QString &uiLanguageCode)
{
    // Keeps the part before the first '_' and then before the first '-', lowercased: "pt_BR" and
    // "pt-BR" both give "pt".
    QString code = uiLanguageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    // The old codes iw, in and ji become he, id and yi, so each of those languages has a single
    // code.
    if (code == QLatin1String("iw"))
        code = QStringLiteral("he");
    else if (code == QLatin1String("in"))
        code = QStringLiteral("id");
    else if (code == QLatin1String("ji"))
        code = QStringLiteral("yi");
    return code;
}

QList<QStringList> keyboardRows(const QString &language)
{
    // German replaces the letter rows (QWERTZ with umlauts and ß) and takes no accent rows. Every
    // other language keeps QWERTY and appends its accent rows, which may be none.
    const bool german = language == QLatin1String("de");
    QList<QStringList> rows;
    rows << chars(QStringLiteral("1 2 3 4 5 6 7 8 9 0"));
    if (german) {
        rows << chars(QStringLiteral("q w e r t z u i o p ü")) << chars(QStringLiteral("a s d f g h j k l ö ä"))
             << chars(QStringLiteral("y x c v b n m ß"));
    } else {
        rows << chars(QStringLiteral("q w e r t y u i o p")) << chars(QStringLiteral("a s d f g h j k l"))
             << chars(QStringLiteral("z x c v b n m"));
        rows << accentRows(language);
    }
    rows << chars(QStringLiteral("- . ; : / , ! ? @ _"));
    rows << QStringList{QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("("), QStringLiteral(")"),
                        QStringLiteral("&"), QStringLiteral("+"), QStringLiteral("*"), QStringLiteral("="),
                        QStringLiteral("%"), QStringLiteral("€"), QStringLiteral("#")};
    return rows;
}

int accentLineCount(const QString &language)
{
    if (language == QLatin1String("de"))
        return 0;
    int lines = 0;
    for (const QStringList &row : accentRows(language))
        lines += (row.size() + 11) / 12;
    return lines;
}

bool isLetterKey(const QString &character)
{
    // A key counts as a letter when case conversion changes it: "a" does, while "1", "?" and the
    // empty string do not.
    return !character.isEmpty() && character.toUpper() != character.toLower();
}

KeyboardGeometry keyboardGeometry(QSizeF window, const QString &language)
{
    KeyboardGeometry g;
    const qreal w = window.width();
    const qreal h = window.height();
    // Accent lines add to the height budget, so languages with accent rows switch to compact sizes
    // in taller windows than other languages do.
    const int rows = 7 + accentLineCount(language);
    // Uses the full-size layout when 44 px keys with 6 px gaps fit after a 232 px allowance. For
    // the default 1280x720 and "en": (720 - 232) / 7 - 6 ≈ 63.7, so the layout is full size.
    if ((h - 232) / rows - 6 >= 44) {
        g.keyHeight = 44;
        g.compact = false;
        g.outerH = 40;
        g.outerV = 24;
        g.innerH = 24;
        g.innerTop = 20;
        g.innerBottom = 24;
    } else {
        g.compact = true;
        // In compact mode the allowance shrinks to 168 px and the key height follows the window
        // within 30..44. At 480 px high with seven lines: (480 - 168) / 7 - 6 ≈ 38.6.
        g.keyHeight = std::clamp((h - 168) / rows - 6, 30.0, 44.0);
        g.outerH = 40;
        g.outerV = 8;
        g.innerH = 24;
        g.innerTop = 8;
        g.innerBottom = 12;
    }
    // Takes the window width minus 128, caps it at 640 and splits it into twelve keys with 6 px
    // gaps, each key 30..46 wide. At 1280 wide: 640 / 12 - 6 ≈ 47.3, clamped to 46, so
    // contentWidth is 12 * 52 = 624.
    g.keyWidth = std::clamp(std::clamp(w - 128, 0.0, 640.0) / 12 - 6, 30.0, 46.0);
    g.contentWidth = std::clamp(12 * (g.keyWidth + 6), 0.0, 640.0);
    // A narrow window keeps the whole dialog inside it: tighter edges, then smaller keys.
    if (g.contentWidth + 2 * (g.outerH + g.innerH) > w) {
        g.outerH = 8;
        g.innerH = 12;
        // Example at 480 wide: keys clamp to 30 and contentWidth is 432, and 432 + 128 exceeds
        // 480. With edges of 8 and 12 the fit is floor(440 / 12 - 6) = 30, and 432 + 40 fits. The
        // clamp never lets keys grow and never goes below 12.
        const qreal fit = std::floor((w - 2 * (g.outerH + g.innerH)) / 12 - 6);
        g.keyWidth = std::clamp(fit, 12.0, g.keyWidth);
        g.contentWidth = 12 * (g.keyWidth + 6);
    }
    return g;
}

int keypadTarget(const QList<QRectF> &keys, int focused, int key)
{
    if (focused < 0 || focused >= keys.size())
        return -1;
    const QPointF c = centre(keys[focused]);
    const qreal half = keys[focused].height() / 2;
    // A key belongs to the focused row when its centre lies within half the focused key's height
    // of the focused centre vertically.
    auto sameRow = [&](int i) { return std::abs(centre(keys[i]).y() - c.y()) < half; };

    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        const bool left = key == Qt::Key_Left;
        int best = -1, wrap = -1;
        for (int i = 0; i < keys.size(); ++i) {
            if (i == focused || !sameRow(i))
                continue;
            const qreal x = centre(keys[i]).x();
            const bool onSide = left ? x < c.x() : x > c.x();
            // best is the nearest key on the pressed side; when two keys share an x, the one
            // earlier in the list wins.
            if (onSide && (best < 0 || (left ? x > centre(keys[best]).x() : x < centre(keys[best]).x())))
                best = i;
            // Wrapping: left takes the rightmost key of the row, right the leftmost.
            if (wrap < 0 || (left ? x > centre(keys[wrap]).x() : x < centre(keys[wrap]).x()))
                wrap = i;
        }
        // With nothing on that side, the row's farthest key in the other direction is taken. If
        // the row holds only the focused key, both stay -1.
        return best >= 0 ? best : wrap;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return -1;
    const bool up = key == Qt::Key_Up;
    bool any = false, found = false;
    qreal rowY = 0, wrapY = 0;
    for (int i = 0; i < keys.size(); ++i) {
        if (i == focused || sameRow(i))
            continue;
        const qreal y = centre(keys[i]).y();
        // wrapY tracks the row farthest in the opposite direction (the bottom row for Up, the top
        // row for Down) for when no row lies on the pressed side.
        if (!any || (up ? y > wrapY : y < wrapY))
            wrapY = y;
        any = true;
        const bool onSide = up ? y < c.y() : y > c.y();
        // rowY becomes the nearest row centre on the pressed side. With rows at y 10, 50 and 90
        // and focus at 50, Up gives 10 and Down gives 90; Up from the row at 10 wraps to 90.
        if (onSide && (!found || (up ? y > rowY : y < rowY))) {
            rowY = y;
            found = true;
        }
    }
    if (!any)
        return -1;
    if (!found)
        rowY = wrapY;
    int best = -1;
    qreal bestDx = 0;
    for (int i = 0; i < keys.size(); ++i) {
        // Among the keys within half a key height of rowY, picks the one horizontally closest to
        // the focused centre; of equally close keys, the first wins.
        if (i == focused || sameRow(i) || std::abs(centre(keys[i]).y() - rowY) >= half)
            continue;
        const qreal dx = std::abs(centre(keys[i]).x() - c.x());
        if (best < 0 || dx < bestDx) {
            best = i;
            bestDx = dx;
        }
    }
    return best;
}

OnScreenKeyboardState::OnScreenKeyboardState(QObject *parent) : QObject(parent)
{
    // Computes the geometry and screen info for the default 1280x720 window and "en", so every
    // property has a value before QML sets any.
    updateGeometry();
}

void OnScreenKeyboardState::setLanguage(const QString &uiLanguageCode)
{
    const QString code = keyboardLanguage(uiLanguageCode);
    // Compares the normalised code, so switching between "fr_FR" and "fr-CA" changes nothing and
    // emits nothing.
    if (code == m_language)
        return;
    m_language = code;
    // Accent rows change the line count, so the geometry is recomputed before layoutChanged makes
    // QML rebuild the rows.
    updateGeometry();
    emit layoutChanged();
}

void OnScreenKeyboardState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void OnScreenKeyboardState::setObscure(bool on)
{
    if (on == m_obscure)
        return;
    m_obscure = on;
    // Emits textChanged because displayText depends on this flag and is notified by that signal.
    emit textChanged();
}

QString OnScreenKeyboardState::displayText() const
{
    if (m_text.isEmpty())
        return QStringLiteral(" "); // keeps the line's height
    // Shows one bullet for each UTF-16 code unit of the stored text.
    if (m_obscure)
        return QString(m_text.size(), QChar(0x2022));
    return m_text;
}

QVariantList OnScreenKeyboardState::rows() const
{
    QVariantList out;
    // Wraps each row in its own QVariant so QML receives a list of string lists; the rows are
    // rebuilt on every read.
    for (const QStringList &row : keyboardRows(m_language))
        out.append(QVariant(row));
    return out;
}

void OnScreenKeyboardState::setWindowSize(QSizeF size)
{
    if (size == m_window)
        return;
    m_window = size;
    updateGeometry();
}

void OnScreenKeyboardState::updateGeometry()
{
    m_geo = keyboardGeometry(m_window, m_language);
    // m_dpr is written directly through its MEMBER property, so this line shows the value it had
    // at the last geometry update.
    m_screenInfo = QStringLiteral("%1x%2 Dichte %3 Tastenbreite %4")
                       .arg(qRound(m_window.width()))
                       .arg(qRound(m_window.height()))
                       .arg(m_dpr)
                       .arg(qRound(m_geo.keyWidth));
    emit geometryChanged();
}

void OnScreenKeyboardState::insert(const QString &s)
{
    // There is no equality check: every call emits textChanged, even for an empty string.
    m_text += s;
    emit textChanged();
}

void OnScreenKeyboardState::deleteLast()
{
    if (m_text.isEmpty())
        return;
    m_text.chop(1);
    emit textChanged();
}

void OnScreenKeyboardState::selectDown()
{
    // Only the first press of a hold is timed. Further presses before selectUp keep the original
    // start, so they do not restart the long-press clock.
    if (m_pressStartMs < 0)
        m_pressStartMs = FocusEnvironment::instance()->clock()->monotonicMs();
}

QString OnScreenKeyboardState::selectUp(const QString &character)
{
    // A release with no noted press returns an empty string, so nothing is inserted.
    if (m_pressStartMs < 0)
        return QString();
    const qint64 held = FocusEnvironment::instance()->clock()->monotonicMs() - m_pressStartMs;
    m_pressStartMs = -1;
    // A hold of 499 ms gives the character unchanged; 500 ms or more gives its upper case. The
    // start was cleared above, so the next press begins a new measurement.
    return held < kLongPressMs ? character : character.toUpper();
}

bool OnScreenKeyboardState::moveInKeypad(QQuickItem *keypad, int key)
{
    if (!keypad || !keypad->window())
        return false;
    try {
        const QList<QQuickItem *> keys = FocusUtil::candidates(keypad);
        QQuickItem *focused = keypad->window()->activeFocusItem();
        // Only a focused item that is itself one of the candidates counts; focus on a child of a
        // key is not found.
        const int index = keys.indexOf(focused);
        if (index < 0) {
            log(QStringLiteral("Pfeil, aber Fokus nicht im Tastenfeld (%1 Tasten)").arg(keys.size()));
            return false;
        }
        QList<QRectF> rects;
        rects.reserve(keys.size());
        for (QQuickItem *k : keys)
            rects.append(FocusUtil::sceneRect(k));
        const int target = keypadTarget(rects, index, key);
        if (target < 0) {
            log(QStringLiteral("Pfeil ohne Ziel, Taste %1 von %2").arg(index).arg(keys.size()));
            return false;
        }
        keys[target]->forceActiveFocus(Qt::TabFocusReason);
        keepVisible(keys[target]);
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("Pfeil-Fehler: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void OnScreenKeyboardState::logUnhandledKey(const QString &eventText, int key, QObject *focused)
{
    // The event text is only tested for being blank and is never written to the log.
    const QString kind = eventText.trimmed().isEmpty() ? QStringLiteral("unbekannt %1").arg(key)
                                                       : QStringLiteral("Zeichentaste");
    const QString type = focused ? QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("keiner");
    log(QStringLiteral("Taste %1, Fokus %2").arg(kind, type));
}

void OnScreenKeyboardState::log(const QString &message)
{
    // At most kMaxLogLines messages are logged per instance; later ones are dropped.
    if (m_logCount >= kMaxLogLines)
        return;
    // The screen line goes in once, ahead of the first message, and does not count toward the
    // limit.
    if (m_logCount == 0)
        appendLog(QStringLiteral("TASTATUR Schirm ") + m_screenInfo);
    ++m_logCount;
    appendLog(QStringLiteral("TASTATUR ") + message);
}

void TvInput::moveFocusFrom(QQuickItem *from, int key, int tries)
{
    if (!from || !from->window())
        return;
    QQuickItem *focus = from->window()->activeFocusItem();
    if (FocusUtil::contains(from, focus)) {
        FocusUtil::moveFocus(from, key);
        return;
    }
    if (tries <= 0)
        return;
    // The QPointer becomes null if `from` is destroyed while waiting, which ends the retries. Each
    // retry spends one try, so the default of 10 allows ten more frames.
    QPointer<QQuickItem> guard(from);
    FocusUtil::afterNextFrame(from->window(), from, [guard, key, tries, this] {
        if (guard)
            moveFocusFrom(guard, key, tries - 1);
    });
}

bool TvInput::tvMode() const
{
    return FocusEnvironment::instance()->tvMode();
}

bool TvInput::isSelectKey(int key, int modifiers) const
{
    // Select, Enter and Space start editing; the numpad's Enter does not.
    if (key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Space)
        return true;
    return key == Qt::Key_Enter && !(modifiers & Qt::KeypadModifier);
}
