/*
 * Turns outside text into file names and picks where recordings and downloads land on disk.
 * sanitiseFileName and downloadExtension shape the name parts. uniqueTarget joins them to a
 * folder, such as one from RecordingsFolder::folder, checks each candidate against the disk and a
 * caller's claimed list, and confirms the result with liesInside. isRecordingsFolderWritable tests
 * a folder by writing a probe file and removing it.
 */
#include "recordings/recordingfiles.h"

#include "core/jsonfile.h"
#include "core/settingsstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {
bool allowedChar(QChar c)
{
    if (c.isLetterOrNumber() || c == QLatin1Char(' '))
        return true;
    static const QString marks = QStringLiteral("-_.,()[]'&+!#@~");
    return marks.contains(c);
}
} // namespace

// Example: "  A/B   C  " becomes "A_B C". Surrogate halves pass the first loop untouched so the
// second loop can judge each pair as one code point. A pair that is a letter or number stays, any
// other pair becomes one "_", and a lone half becomes "_".
QString sanitiseFileName(const QString &text, int maxBytes)
{
    QString out;
    out.reserve(text.size());
    bool lastBlank = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!lastBlank)
                out.append(QLatin1Char(' '));
            lastBlank = true;
            continue;
        }
        lastBlank = false;
        out.append(allowedChar(c) || c.isSurrogate() ? c : QLatin1Char('_'));
    }
    out = out.trimmed();
    // A lone surrogate is no character; keep only whole pairs.
    QString whole;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, out.at(i + 1));
            const bool ok = QChar::isLetterOrNumber(code);
            whole.append(ok ? out.mid(i, 2) : QStringLiteral("_"));
            ++i;
        } else if (c.isSurrogate()) {
            whole.append(QLatin1Char('_'));
        } else {
            whole.append(c);
        }
    }
    // Cut to the byte limit at a character boundary.
    while (whole.toUtf8().size() > maxBytes) {
        // Drops the last unit, or both halves when it ends a pair. Example: limit 4 and "abcé" (5
        // bytes) gives "abc".
        qsizetype cut = whole.size() - 1;
        if (cut > 0 && whole.at(cut).isLowSurrogate())
            --cut;
        whole.truncate(cut);
    }
    // Trimmed again, since the cut can leave a trailing blank.
    whole = whole.trimmed();
    if (whole.isEmpty() || whole == QLatin1String(".") || whole == QLatin1String(".."))
        return QStringLiteral("_");
    return whole;
}

QString downloadExtension(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid())
        return QStringLiteral("mp4");
    const QString path = u.path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? path : path.mid(dot + 1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,4}$"));
    return plain.match(ext).hasMatch() ? ext : QStringLiteral("mp4");
}

QString recordingFileStamp(const QDateTime &when)
{
    const QDateTime t = when.toLocalTime();
    return QStringLiteral("%1-%2-%3_%4-%5")
        .arg(t.date().year())
        .arg(t.date().month(), 2, 10, QLatin1Char('0'))
        .arg(t.date().day(), 2, 10, QLatin1Char('0'))
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

// Backslashes count as separators and empty parts are skipped. Examples: "C:\rec\a.ts" gives
// "rec/a.ts", "/a.ts" gives "a.ts" and "" gives "".
QString shortPathLabel(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return parts.value(0);
    return parts.at(parts.size() - 2) + QLatin1Char('/') + parts.last();
}

// Returns fallback only when QFileInfo finds no file but QFile::exists does.
qint64 fileSizeOr(const QString &file, qint64 fallback)
{
    QFileInfo info(file);
    if (!info.exists())
        return QFile::exists(file) ? fallback : 0;
    return info.size();
}

// Both the folder and the path's parent are resolved canonically, so ".." and links are followed
// before comparing. Adding "/" to the root makes the folder itself fail, and a sibling such as
// "/rec2" next to "/rec" fails too.
bool liesInside(const QString &folder, const QString &path)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    // The parent exists (it was made); the file itself may not yet.
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    const QString full = parent + QLatin1Char('/') + info.fileName();
    return full.startsWith(root + QLatin1Char('/'));
}

// Tries the bare name, then " (2)" up to " (999)". Example: with "Film.mp4" on disk and "Film
// (2).mp4" claimed, the result is "Film (3).mp4". Claimed paths match only as exact strings, and
// if the first free name fails liesInside, none is returned without trying further names.
std::optional<QString> uniqueTarget(const QString &folder, const QString &name, const QString &ext,
                                    const QStringList &claimed)
{
    for (int n = 1; n < 1000; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        const QString path = folder + QLatin1Char('/') + name + suffix + QLatin1Char('.') + ext;
        if (QFileInfo::exists(path) || claimed.contains(path))
            continue;
        if (!liesInside(folder, path))
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

RecordingsFolder::RecordingsFolder(SettingsStore &settings, QString downloadsFolder, QString dataFolder)
    : m_settings(settings), m_downloads(std::move(downloadsFolder)), m_data(std::move(dataFolder))
{
}

std::optional<QString> RecordingsFolder::folder() const
{
    // A blank setting counts as unset. The data folder is the base only when no Downloads folder
    // was given.
    QString path = m_settings.content().recordingsPath.value_or(QString()).trimmed();
    if (path.isEmpty()) {
        const QString base = m_downloads.isEmpty() ? m_data : m_downloads;
        path = base + QLatin1Char('/') + QLatin1String(kDefaultName);
    }
    if (!QDir().mkpath(path))
        return std::nullopt;
    return QFileInfo(path).canonicalFilePath();
}

// The probe counts only if one byte is written, flushed and seen with a size above 0. When
// writeFaultRequested asks for a fault, nothing is written and the result is false. The probe is
// removed in every case.
bool isRecordingsFolderWritable(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString probe = folder + QStringLiteral("/.telvar_probe_%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000);
    bool ok = false;
    if (!writeFaultRequested(WriteStep::Temp, probe)) {
        QFile f(probe);
        if (f.open(QIODevice::WriteOnly)) {
            ok = f.write("O", 1) == 1 && f.flush();
            f.close();
        }
        ok = ok && QFileInfo(probe).size() > 0;
    }
    QFile::remove(probe);
    return ok;
}
