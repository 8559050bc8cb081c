#pragma once
// Short test media made with the ffmpeg command into a temporary folder.

#include <QString>
#include <QTemporaryDir>

class TestMedia
{
public:
    TestMedia();
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }

    // Each returns the path of the made file (made once per folder), or an empty string
    // when ffmpeg failed (the reason goes to the test log).
    QString h264Ts(int seconds = 3, const QString &size = QStringLiteral("320x240"));
    QString aacOnly();
    QString mkvWithTracks(); // two audio tracks (ger, eng), three subtitle tracks (ger, eng, fre)
    QString hevcMain10Hdr();
    QString interlaced1080();
    QString redOverBlue(); // upper half red, lower half blue, for the picture check

private:
    QString make(const QString &name, const QStringList &args);
    QTemporaryDir m_dir;
};
