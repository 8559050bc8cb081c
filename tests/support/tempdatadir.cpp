/*
 * Gives each test its own folder under the system temp path, with read and write helpers that take
 * names relative to it. Shared samples are found under the folder named in the TELVAR_TEST_DATA
 * environment variable.
 */
#include "support/tempdatadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

TempDataDir::TempDataDir() : m_dir(QDir::tempPath() + QStringLiteral("/telvar-test-XXXXXX"))
{
    Q_ASSERT(m_dir.isValid());
}

QString TempDataDir::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TempDataDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString p = file(name);
    // Creates the parent folders, so nested names such as a/b.json work. If the file cannot be
    // opened, nothing is written and no error is given.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempDataDir::read(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempDataDir::exists(const QString &name) const
{
    return QFile::exists(file(name));
}

QString sharedDataPath(const QString &relative)
{
    // When the variable is unset the base is empty, and the path stays relative to the working
    // directory.
    const QString base = qEnvironmentVariable("TELVAR_TEST_DATA");
    return QDir(base).filePath(relative);
}

QByteArray readSharedSample(const QString &relative)
{
    QFile f(sharedDataPath(relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing sample %s", qPrintable(relative));
    return f.readAll();
}
