#pragma once
// Per profile, the user's own order of the provider's categories and the categories the
// user hid, for each catalogue section ("live", "vod", "series"), kept in
// "category_order_<profile id>.json" in the data folder. Sync carries these files between
// devices and merges them per section, the newer section time winning.

#include "sources/providers/catalogue.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;

class CategoryOrderStore : public QObject
{
    Q_OBJECT
public:
    CategoryOrderStore(QString dataFolder, Clock *clock = nullptr, QObject *parent = nullptr);

    ~CategoryOrderStore() override;

    static CategoryOrderStore *instance();
    static void setInstance(CategoryOrderStore *store);

    // Called after every written file: the sync service's upload request.
    void setUploadHook(std::function<void()> hook) { m_uploadHook = std::move(hook); }
    const std::function<void()> &uploadHook() const { return m_uploadHook; }
    QString dataFolder() const { return m_dataFolder; }
    Clock *clock() const { return m_clock; }

    // The file name of a profile's order; empty for an id that is not one the profile
    // store makes (base-36 time stamps, with or without "p", and "default").
    static QString fileNameFor(const QString &profileId);

    QFuture<void> load(const QString &profileId);
    QFuture<void> save();
    QFuture<void> setOrder(const QString &section, const QStringList &ids);
    QFuture<void> setHidden(const QString &section, const QString &id, bool hide);
    QFuture<void> setHiddenAll(const QString &section, const QStringList &ids, bool hide);

    QStringList hiddenIn(const QString &section) const; // in the order they were hidden
    bool noHiddenCategories(const QString &section) const;
    QList<Category> visibleInOrder(const QString &section, const QList<Category> &categories) const;
    QList<Category> applyOrder(const QString &section, const QList<Category> &categories) const;

    QString profileId() const { return m_profileId; }
    QString filePath() const { return m_file; }
    QStringList orderOf(const QString &section) const { return m_order.value(section); }
    std::optional<qint64> changedAt(const QString &section) const;

private:
    QString pathFor(const QString &profileId) const;
    void clear();
    bool readDocument(const QByteArray &bytes);
    void stamp(const QString &section);
    qint64 nowMs() const;

    QString m_dataFolder;
    Clock *m_clock;
    std::function<void()> m_uploadHook;
    QString m_profileId = QStringLiteral("default");
    QStringList m_orderKeys; // sections in the order they got an order
    QHash<QString, QStringList> m_order;
    QStringList m_hiddenKeys;
    QHash<QString, QStringList> m_hidden;
    QHash<QString, qint64> m_changedAt;
    QString m_file;
};

// A copy of the hidden set of the application's store.
QSet<QString> hiddenCategoryIds(const QString &section);
