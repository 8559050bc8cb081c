// The files of the catalogue stores: compact channel rows, categories, software-decoding
// channels, new-item marks, remembered lists and category orders. A file that reads must be
// written back without losing anything.
#include "core/clock.h"
#include "core/jsonfile.h"
#include "fuzzsupport.h"
#include "sources/store/categoryorderstore.h"
#include "sources/store/channelstore.h"
#include "sources/store/newitemsstore.h"
#include "sources/store/rememberedcache.h"

#include <cstddef>
#include <cstdint>

namespace {
// Every decode gets the same server and credentials, so a written list reads back under the same
// connection.
const QString kServer = QStringLiteral("http://fuzz.example:8080");
const QString kUser = QStringLiteral("user");
const QString kPass = QStringLiteral("pass");

// A file that decodes is encoded, and that text must decode and encode to the identical bytes; a
// file that does not decode is skipped.
void channelRows(const QByteArray &bytes)
{
    const auto channels = decodeChannelFile(bytes, kServer, kUser, kPass);
    if (!channels)
        return;
    const QByteArray written = encodeChannelRows(*channels);
    const auto again = decodeChannelFile(written, kServer, kUser, kPass);
    fuzz::check(again.has_value(), "channel rows: a written list reads back");
    fuzz::check(encodeChannelRows(*again) == written, "channel rows: a written list reads back the same");
}

void categories(const QByteArray &bytes)
{
    // Same rule for the category list.
    const auto list = ChannelStore::decodeCategories(bytes);
    if (!list)
        return;
    const QByteArray written = ChannelStore::encodeCategories(*list);
    const auto again = ChannelStore::decodeCategories(written);
    fuzz::check(again.has_value(), "categories: a written list reads back");
    fuzz::check(ChannelStore::encodeCategories(*again) == written, "categories: a written list reads back the same");
}

void newItems(const QByteArray &bytes)
{
    // Decode takes any bytes, so the marks are always written; both stores get the same
    // always-true predicate and the system clock.
    auto noHidden = [](const QString &) { return true; };
    NewItemsStore store(QString(), Clock::system(), noHidden);
    store.decode(bytes);
    const QByteArray written = store.encode();
    NewItemsStore again(QString(), Clock::system(), noHidden);
    again.decode(written);
    fuzz::check(again.encode() == written, "new items: written marks read back the same");
}

void rememberedList(const QByteArray &bytes)
{
    // The remembered cache is read as UTF-8 text; one that does not parse is skipped.
    const auto cache = remembered::parseCache(QString::fromUtf8(bytes));
    if (!cache)
        return;
    const QString written = remembered::encodeCache(*cache);
    const auto again = remembered::parseCache(written);
    fuzz::check(again.has_value(), "remembered list: a written list reads back");
    fuzz::check(remembered::encodeCache(*again) == written, "remembered list: a written list reads back the same");
}

// Puts the bytes where the store's own files would be, in a fresh folder, and reads them:
// software-decoding channels and the head of "default", then the category order; only crashes
// count.
void storeFiles(const QByteArray &bytes)
{
    const QString folder = fuzz::freshFolder(QStringLiteral("stores"));
    ChannelStore::Sources sources;
    // The store works for an Xtream line on the fixed server and user, with no live channel
    // hidden.
    sources.activeLine = [] { return ChannelStore::LineIdentity{SourceKind::xtream, kServer, kUser}; };
    sources.hiddenLive = [] { return QStringList(); };
    ChannelStore store(folder, Clock::system(), sources);
    // Each file path is optional; without one that read is skipped.
    if (const auto file = store.softwareChannelsFile()) {
        fuzz::writeBytes(*file, bytes);
        (void)store.readSoftwareChannels();
    }
    if (const auto file = store.headFile(QStringLiteral("default"))) {
        fuzz::writeBytes(*file, bytes);
        SourceConnection connection;
        connection.server = kServer;
        connection.user = kUser;
        connection.password = kPass;
        (void)store.readHead(QStringLiteral("default"), connection);
    }

    CategoryOrderStore order(folder, Clock::system());
    // The order file goes under the name CategoryOrderStore gives "default", and the load is
    // waited for, so the orders below work on what was read.
    fuzz::writeBytes(folder + QLatin1Char('/') + CategoryOrderStore::fileNameFor(QStringLiteral("default")), bytes);
    fuzz::waitFor(order.load(QStringLiteral("default")));
    // Each section orders and filters a one-category list whose id the loaded order may or may not
    // name.
    for (const char *section : {"live", "vod", "series"}) {
        const QString s = QLatin1String(section);
        (void)order.applyOrder(s, {Category{QStringLiteral("1"), QStringLiteral("A"), std::nullopt, false}});
        (void)order.visibleInOrder(s, {Category{QStringLiteral("2"), QStringLiteral("B"), std::nullopt, false}});
    }
    waitForPendingFileWrites();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    channelRows(bytes);
    categories(bytes);
    newItems(bytes);
    rememberedList(bytes);
    storeFiles(bytes);
    return 0;
}
