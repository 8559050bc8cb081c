/*
 * Builds short media files into the object's temporary folder by running the ffmpeg command on
 * lavfi test sources. Each maker passes a file name and encoder arguments to make, which appends
 * the output path. A file already present is returned without running ffmpeg again, and a failure
 * is logged and yields an empty path.
 */
#include "testmedia.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

TestMedia::TestMedia() = default;

QString TestMedia::make(const QString &name, const QStringList &args)
{
    const QString out = m_dir.filePath(name);
    // The check compares names only, not arguments, so a name must encode every parameter that
    // changes the content, as h264Ts does with size and seconds.
    if (QFile::exists(out))
        return out;
    QProcess p;
    // Relative inputs such as ger.srt resolve against the folder.
    p.setWorkingDirectory(m_dir.path());
    QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
    all << args << out;
    p.start(QStringLiteral("ffmpeg"), all);
    // Waits up to 120000 ms. On a timeout or a nonzero exit the partial output is removed, so the
    // next call retries instead of returning a broken file.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed for" << name << p.readAllStandardError();
        QFile::remove(out);
        return {};
    }
    return out;
}

QString TestMedia::h264Ts(int seconds, const QString &size)
{
    // Example: h264Ts(3, "320x240") makes h264_320x240_3.ts, since %1 takes size and %2 the
    // seconds. With -g 25 at rate 25, a keyframe falls every second.
    const QString d = QString::number(seconds);
    return make(QStringLiteral("h264_%1_%2.ts").arg(size, d),
                {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + d, "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                 "-c:a", "aac", "-f", "mpegts"});
}

QString TestMedia::aacOnly()
{
    return make(QStringLiteral("sound.aac"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac"});
}

QString TestMedia::mkvWithTracks()
{
    // Each call rewrites the subtitle files, even when tracks.mkv already exists, and an open
    // failure is skipped silently.
    for (const char *lang : {"ger", "eng", "fre"}) {
        QFile f(m_dir.filePath(QStringLiteral("%1.srt").arg(QLatin1String(lang))));
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("1\n00:00:00,200 --> 00:00:02,500\nText %1\n\n").arg(QLatin1String(lang)).toUtf8());
    }
    // Inputs 0 to 2 are the test picture and two sine tones, and inputs 3 to 5 are the subtitles.
    // Each -map takes a whole input in order. The stream indices in -ac and -metadata count within
    // one type, so a:1 is the 880 Hz tone.
    return make(QStringLiteral("tracks.mkv"),
                {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                 "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                 "-f", "lavfi", "-i", "sine=frequency=880:duration=3",
                 "-i", "ger.srt", "-i", "eng.srt", "-i", "fre.srt",
                 "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map", "5",
                 "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac:a:0", "2", "-ac:a:1", "1", "-c:s", "srt",
                 "-metadata:s:a:0", "language=ger", "-metadata:s:a:0", "title=Deutsch",
                 "-metadata:s:a:1", "language=eng",
                 "-metadata:s:s:0", "language=ger", "-metadata:s:s:1", "language=eng",
                 "-metadata:s:s:2", "language=fre"});
}

QString TestMedia::hevcMain10Hdr()
{
    return make(QStringLiteral("hdr.mkv"),
                {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v", "libx265", "-preset",
                 "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                 "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc", "-color_primaries",
                 "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
}

QString TestMedia::interlaced1080()
{
    // With +ilme+ildct and tff=1, x264 codes the picture as interlaced, and -field_order tt tags
    // it top field first.
    return make(QStringLiteral("i1080.ts"),
                {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=2", "-c:v", "libx264", "-preset",
                 "ultrafast", "-flags", "+ilme+ildct", "-x264opts", "tff=1", "-field_order", "tt", "-f", "mpegts"});
}

QString TestMedia::redOverBlue()
{
    // The graph stacks two 320x120 colour sources into one 320x240 picture, red above blue, for 30
    // seconds.
    return make(QStringLiteral("redblue.ts"),
                {"-f", "lavfi", "-i", "color=c=red:s=320x120:r=25:d=30[a];color=c=blue:s=320x120:r=25:d=30[b];[a][b]vstack[out0]",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mpegts"});
}
