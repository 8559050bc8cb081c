#pragma once
// The personal media library: the user's own categories of films, series and pictures and
// the places (sources) each is read from, kept in private_library.json. User names and
// passwords of sources are open in memory and sealed by the vault on disk; they never reach
// the file in the clear. Without a device key a new credential is kept for this run only
// (the store says so through secretsNotSaved), and what the file held stays as it was.
//
// The store keeps no file lists: what a source holds is read anew by the folder listing.

#include "core/enums.h"
#include "core/orderedjson.h"

#include <QFuture>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Clock;
class SecretVault;


QString privateKindName(PrivateKind kind);
QString sourceTypeName(SourceType type);

// Thrown by the readers where a key holds a JSON value of the wrong type (a number as id,
// an object as sources): the file is damaged there.
struct LibraryTypeError
{
    QString key;
};

struct PrivateSource
{
    QString id;
    SourceType type = SourceType::local;
    QString path;
    QString user; // open in memory; "" when none
    QString pass;

    // None for a value that is no source object or lacks id or path; throws LibraryTypeError.
    static std::optional<PrivateSource> fromJson(const QJsonValue &value);
    // With user and pass as given (the store puts the sealed texts in first).
    OrderedJson toJson() const;
    bool operator==(const PrivateSource &) const = default;
};

struct PrivateCategory
{
    QString id;
    QString name;
    PrivateKind kind = PrivateKind::video;
    bool adult = false;
    QList<PrivateSource> sources;

    // None for a value that is no object or lacks id or name; a source that cannot be read
    // is skipped. Throws LibraryTypeError.
    static std::optional<PrivateCategory> fromJson(const QJsonValue &value);
    OrderedJson toJson() const;
    bool operator==(const PrivateCategory &) const = default;
};

// Trimmed; a non-empty text that is no network path (two backslashes) and has no "://" gets
// "http://" in front.
QString normaliseSourceAddress(const QString &text);
SourceType sourceTypeOfAddress(const QString &text);

// The user information typed into an address is never kept in it: the address without it,
// and the user and password it held (percent-decoded), for the fields of the source.
struct SplitAddress
{
    QString address;
    QString user;
    QString pass;
};
SplitAddress splitCredentials(const QString &address);

// Base 36, lower case, of microseconds since the epoch; later calls of one run never repeat.
QString newLibraryId(const Clock &clock);

class PrivateLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changeCounterChanged)
public:
    static constexpr const char *kFileName = "private_library.json";
    static constexpr const char *kNewCategoryName = "Neue Kategorie";

    PrivateLibrary(QString dataFolder, SecretVault &vault, Clock &clock, QObject *parent = nullptr);

    // Reads the file (its .bak when the file itself is unreadable) and opens the sealed
    // credentials. Records of a wrong type are skipped; whenever something could not be read
    // the file is kept aside as "<file>.damaged" before a save replaces it. Never fails.
    QFuture<void> load();
    QFuture<void> unsealCredentials();
    // Completes when the text has been written (or the write failed, which is ignored).
    QFuture<void> save();

    QList<PrivateCategory> categories(bool hideAdult = false) const;
    std::optional<PrivateCategory> categoryById(const QString &id) const;

    QFuture<PrivateCategory> addCategory(bool adult, PrivateKind kind, const QString &name);
    QFuture<void> updateCategory(const QString &id, bool adult, PrivateKind kind, const QString &name);
    QFuture<void> removeCategory(const QString &id);
    QFuture<void> addSource(const QString &categoryId, const PrivateSource &source);
    QFuture<void> addLocalSource(const QString &categoryId, const QString &path);
    // User information typed into the address goes into the fields (the typed fields win).
    QFuture<void> addNetworkSource(const QString &categoryId, const QString &address, const QString &user,
                                   const QString &pass);
    QFuture<void> removeSource(const QString &categoryId, const QString &sourceId);

    int changeCounter() const { return m_changeCounter; }
    QString libraryFile() const { return m_file; }
    // Credentials of this run that the file does not hold (the vault had no key).
    bool hasUnsavedSecrets() const { return !m_leftOut.isEmpty(); }

    // The document as the file would hold it now, with the vault as it stands.
    QByteArray encode();

Q_SIGNALS:
    void changeCounterChanged();
    // A save left credentials out because the vault could not seal them.
    void secretsNotSaved();

private:
    struct StoredField
    {
        QString loaded; // the open value as loading found it
        QString stored; // the text the file held
    };
    QString storedText(const QString &slot, const QString &value, bool *leftOut);
    // False when something of the file could not be read (a wrong type).
    bool takeDocument(const QJsonValue &categories);
    QFuture<void> saveWith(std::function<void()> change);

    QString m_dataFolder;
    SecretVault &m_vault;
    Clock &m_clock;
    QList<PrivateCategory> m_categories;
    QString m_file;
    int m_changeCounter = 0;
    QHash<QString, StoredField> m_storedFields; // "<source id>/user" and "/pass"
    QHash<QString, bool> m_leftOut;
};
