#pragma once
// The recordings area of the global search: the files in the recordings folder and in its
// sub-folders one level down, found by their name or by their folder's name. The folder is
// listed on a worker at every search (nothing is cached); a kids profile finds only the
// recordings it owns, as the recordings screens show them.

#include "metadata/search/searchcatalogue.h"

#include <QObject>
#include <QThreadPool>

#include <optional>

// What the search reads of the recordings: the folder and who owns a file.
class RecordingsLookup
{
public:
    virtual ~RecordingsLookup() = default;
    // The folder recordings go to (made when missing); none when it cannot be had.
    virtual std::optional<QString> recordingsFolder() const = 0;
    // The profile the recordings metadata names for the file; none without an owner.
    virtual std::optional<QString> ownerOf(const QString &file) const = 0;
};

// A recording's title: its file name without the extension; a name whose only dot is its
// first character (".hidden") stays whole.
QString recordingTitle(const QString &fileName);

class RecordingsSearch : public QObject, public SearchFileArea
{
    Q_OBJECT
public:
    explicit RecordingsSearch(RecordingsLookup &lookup, QObject *parent = nullptr);
    ~RecordingsSearch() override;

    // `query`: trimmed and lower-cased. Fails only when the folder cannot be had; an
    // unreadable folder gives no hits, an unreadable sub-folder is skipped.
    QFuture<SearchAnswer> search(const QString &query, const Profile &profile) override;

private:
    RecordingsLookup &m_lookup;
    QThreadPool m_worker; // declared last, so it goes first, waiting for its jobs
};
