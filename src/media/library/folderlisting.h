#pragma once
// What the sources of a personal-library category hold: the video or picture files of a
// WebDAV folder, an HTTP directory page, an FTP folder (libcurl), or a folder of this
// computer, a mounted share included. Nothing is cached; every listing asks the source again.
//
// Credentials go only where they are needed: as an Authorization header (never sent on to
// another host, or from https to http, when a server redirects), or, for FTP, in the file
// addresses that live in memory for the player. They are never part of a stored, logged or
// shown address.

#include "core/httpclient.h"
#include "media/library/privatelibrary.h"

#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Clock;

struct MediaFile
{
    QString name;
    bool isImage = false;
    std::optional<QFileInfo> file; // local sources only
    QString url;                   // network sources only
    HttpHeaders headers;           // HTTP sources with credentials
    std::optional<qint64> size;
    QString folder; // relative to the source's root, "/" separated; "" for network files
};

struct MediaFileGroup
{
    QString name;
    QList<MediaFile> files;
};

struct ListedName
{
    QString name;
    std::optional<qint64> size;
};

struct ListingResult
{
    QList<ListedName> entries;
    ProbeStatus status = ProbeStatus::ok;
    std::optional<QString> detail;
};

const QStringList &videoExtensions();
const QStringList &imageExtensions();
QString fileExtension(const QString &name);
bool isVideoName(const QString &name);
bool isImageName(const QString &name);
bool belongsToKind(const QString &name, PrivateKind kind);
QString folderUrlOf(const PrivateSource &source);
HttpHeaders basicAuthHeader(const PrivateSource &source);
std::optional<QString> shortErrorText(const QString &text);
QList<QString> parseMultistatus(const QString &text);
QList<QString> parseDirectoryPage(const QString &text);
QString relativeFolderOf(const QString &folder, const QString &root);

// The folder a local source is read from: the path itself, or for a Windows network path on
// a system that cannot open one directly, the folder where that share is mounted. None when
// the share is mounted nowhere.
std::optional<QString> localFolderOf(const QString &path);

// The local walk: files of the kind in `folder` and up to four levels below it.
void collectLocalFiles(const QString &folder, const QString &root, PrivateKind kind, QList<MediaFile> &out,
                       int depth);
QList<MediaFile> listLocalFolder(const PrivateSource &source, PrivateKind kind);

struct FtpAddress
{
    QString host;
    int port = 21;
    QString path; // ends with "/"
};
FtpAddress parseFtpAddress(const QString &address);

// Runs off the calling thread; completes there.
QFuture<ListingResult> ftpListing(const PrivateSource &source);
// The bytes of one FTP file (an address with its credentials, as the listing made it), at
// most `maxBytes`; empty on any failure or when the file is larger.
QFuture<QByteArray> ftpFetch(const QString &url, qint64 maxBytes);
QList<MediaFile> ftpFilesOf(const PrivateSource &source, PrivateKind kind, const ListingResult &listing);

class MediaHttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 20000;
    static constexpr int kMaxRedirects = 5;
    // A picture fetched for the viewer or a cover is read up to this size.
    static constexpr qint64 kMaxPictureBytes = 32LL * 1024 * 1024;

    explicit MediaHttpClient(Clock *clock = nullptr, QObject *parent = nullptr);

    QFuture<ListingResult> list(const PrivateSource &source);
    QFuture<QList<MediaFile>> listHttpSource(const PrivateSource &source, PrivateKind kind);
    QFuture<QList<MediaFile>> listSource(const PrivateSource &source, PrivateKind kind);
    // Every source in turn, joined and sorted by name ignoring case.
    QFuture<QList<MediaFile>> listCategoryFiles(const PrivateCategory &category);
    QFuture<QList<MediaFileGroup>> groupSeriesFolders(const PrivateCategory &category);
    // The bytes of a network picture: HTTP with its headers, FTP through the same client as
    // the listing. Empty on any failure.
    QFuture<QByteArray> fetchPicture(const MediaFile &file);

    // One request, redirects followed by hand so credentials never travel on to another
    // host or from https to http.
    QFuture<HttpResponse> request(const QByteArray &method, const QUrl &url, const HttpHeaders &headers);

private:
    void follow(std::shared_ptr<QPromise<HttpResponse>> promise, QByteArray method, QUrl url, HttpHeaders headers,
                int redirects);
    void listNext(const QList<PrivateSource> &sources, int index, PrivateKind kind,
                  std::shared_ptr<QList<MediaFile>> out, std::shared_ptr<QPromise<QList<MediaFile>>> done);

    HttpClient *m_http;
};

QList<MediaFileGroup> groupFilesByFolder(const QList<MediaFile> &files);
// Joined in source order, then sorted by name ignoring case (stable).
void sortByName(QList<MediaFile> &files);
