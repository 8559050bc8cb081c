#pragma once
// A fresh, empty data folder for one test, removed afterwards.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempDataDir
{
public:
    TempDataDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;

    // Helpers for arranging and checking files.
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// The folder of the shared real-world samples (playlists, provider answers).
QString sharedDataPath(const QString &relative);
// The bytes of one shared sample; a missing sample stops the test.
QByteArray readSharedSample(const QString &relative);
