/*
 * Collects the decoders the platform offers, as MIME types with their hardware, 10-bit and size
 * facts. On Linux it probes VA-API on every DRM render node, VDPAU through the X display, and
 * libmpv's decoder-list for software decoders; on other systems the reading is empty. The
 * decodersFrom* functions only map raw answers through the tables, while the read* functions do
 * the probing and add one or more notes per source about what was found or why nothing was.
 * platformDecoderReading probes once and keeps the result.
 */
#include "playback/decoderlist.h"

#include "playback/mpvlibrary.h"

#include <QDir>
#include <QLibrary>
#include <QVariantMap>

#include <algorithm>
#include <optional>
#include <tuple>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#include <va/va.h>
#include <va/va_drm.h>
#include <vdpau/vdpau_x11.h>
#endif

namespace {

// One row per codec and MIME type pair; a codec listed twice, like dts, yields one decoder entry
// per row.
struct CodecFormat
{
    const char *codec;
    const char *mimeType;
};

// FFmpeg's codec names; its DTS decoder also decodes the DTS-HD extensions.
constexpr CodecFormat codecFormats[] = {
    {"h264", "video/avc"},        {"hevc", "video/hevc"},      {"av1", "video/av01"},
    {"vp9", "video/x-vnd.on2.vp9"}, {"mpeg4", "video/mp4v-es"}, {"mpeg2video", "video/mpeg2"},
    {"aac", "audio/aac"},         {"ac3", "audio/ac3"},        {"eac3", "audio/eac3"},
    {"dts", "audio/vnd.dts"},     {"dts", "audio/vnd.dts.hd"}, {"truehd", "audio/truehd"},
    {"opus", "audio/opus"},       {"flac", "audio/flac"},
};

// Drivers whose names end in one of these wrap a hardware decoder; such entries are dropped from
// the mpv list, so it contributes software decoders only.
constexpr const char *hardwareWrapperSuffixes[] = {"_v4l2m2m", "_qsv",  "_cuvid", "_mediacodec", "_mmal",
                                                   "_rkmpp",   "_amf",  "_vaapi", "_vdpau",      "_videotoolbox",
                                                   "_nvdec",   "_d3d11va", "_dxva2", "_crystalhd"};

bool isHardwareWrapper(const QString &driver)
{
    for (const char *suffix : hardwareWrapperSuffixes) {
        if (driver.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

struct ProfileFormat
{
    int profile;
    const char *mimeType;
    // Combined with the reported render-target formats: a profile marked here counts as 10 bit
    // whatever the driver says.
    bool tenBit; // the profile itself carries 10 bit
};

// VAProfile values (va.h): MPEG-2, MPEG-4 part 2, H.264, HEVC, VP9, AV1 (whose main profile
// takes 10 bit).
constexpr ProfileFormat profileFormats[] = {
    {0, "video/mpeg2", false},  {1, "video/mpeg2", false},   {2, "video/mp4v-es", false},
    {3, "video/mp4v-es", false}, {4, "video/mp4v-es", false}, {5, "video/avc", false},
    {6, "video/avc", false},    {7, "video/avc", false},     {13, "video/avc", false},
    {17, "video/hevc", false},  {18, "video/hevc", true},    {23, "video/hevc", false},
    {24, "video/hevc", true},   {26, "video/hevc", false},   {27, "video/hevc", true},
    {19, "video/x-vnd.on2.vp9", false}, {20, "video/x-vnd.on2.vp9", false},
    {21, "video/x-vnd.on2.vp9", true},  {22, "video/x-vnd.on2.vp9", true},
    {32, "video/av01", true},   {33, "video/av01", true},
};

// VdpDecoderProfile values (vdpau.h); HEVC Main 12 and the 10-bit profiles also take 10 bit.
constexpr ProfileFormat vdpauProfileFormats[] = {
    {1, "video/mpeg2", false},   {2, "video/mpeg2", false},   {12, "video/mp4v-es", false},
    {13, "video/mp4v-es", false}, {6, "video/avc", false},    {7, "video/avc", false},
    {8, "video/avc", false},     {22, "video/avc", false},    {25, "video/avc", false},
    {100, "video/hevc", false},  {101, "video/hevc", true},   {103, "video/hevc", true},
    {104, "video/hevc", false},  {105, "video/hevc", true},   {27, "video/x-vnd.on2.vp9", false},
    {28, "video/x-vnd.on2.vp9", false}, {29, "video/x-vnd.on2.vp9", true}, {30, "video/x-vnd.on2.vp9", true},
    {107, "video/av01", true},   {108, "video/av01", true},
};

// Marker value of rtFormats meaning the driver reported no formats; when it is seen, only the
// table's own 10-bit flag decides.
constexpr quint32 rtFormatNotTold = 0x80000000u;
constexpr quint32 rtFormatsTenBit = 0x00000100u | 0x00000200u | 0x00000400u; // YUV420/422/444, 10 bit

} // namespace

QList<VideoDecoderInfo> decodersFromMpvList(const QVariantList &decoderList)
{
    QList<VideoDecoderInfo> out;
    for (const QVariant &item : decoderList) {
        const QVariantMap entry = item.toMap();
        const QString codec = entry.value(QStringLiteral("codec")).toString();
        const QString driver = entry.value(QStringLiteral("driver")).toString();
        // Entries lacking a codec or driver key read as empty strings and match no table row.
        // Nothing is merged, so two drivers for one codec give two entries with the same MIME
        // type.
        if (isHardwareWrapper(driver) || (codec == QLatin1String("av1") && driver == QLatin1String("av1")))
            continue;
        for (const auto &[name, mime] : codecFormats) {
            if (codec != QLatin1String(name))
                continue;
            VideoDecoderInfo d;
            d.mimeType = QLatin1String(mime);
            d.softwareOnly = true;
            out << d;
        }
    }
    return out;
}

QList<VideoDecoderInfo> decodersFromVaProfiles(const QList<VaProfileAnswer> &answers)
{
    QList<VideoDecoderInfo> out;
    for (const VaProfileAnswer &a : answers) {
        // A profile missing from the table yields nothing; each matching row yields one hardware
        // entry.
        for (const auto &[profile, mime, tenBitProfile] : profileFormats) {
            if (profile != a.profile)
                continue;
            VideoDecoderInfo d;
            d.mimeType = QLatin1String(mime);
            d.hardware = true;
            const bool told = a.rtFormats != rtFormatNotTold;
            // Example: a non-10-bit profile whose rtFormats has 0x200 set, and is not the marker
            // value, is still marked 10 bit.
            d.tenBit = tenBitProfile || (told && (a.rtFormats & rtFormatsTenBit));
            // Negative sizes from the driver are taken as 0.
            d.maxWidth = std::max(0, a.maxWidth);
            d.maxHeight = std::max(0, a.maxHeight);
            out << d;
        }
    }
    return out;
}

QList<VideoDecoderInfo> decodersFromVdpauProfiles(const QList<VdpauProfileAnswer> &answers)
{
    QList<VideoDecoderInfo> out;
    for (const VdpauProfileAnswer &a : answers) {
        // Unsupported profiles are dropped before the table is consulted; a supported one takes
        // its 10-bit flag only from the table.
        if (!a.supported)
            continue;
        for (const auto &[profile, mime, tenBit] : vdpauProfileFormats) {
            if (profile != a.profile)
                continue;
            out << VideoDecoderInfo{QLatin1String(mime), true, false, tenBit, std::max(0, a.maxWidth),
                                    std::max(0, a.maxHeight)};
        }
    }
    return out;
}

namespace {

#ifdef Q_OS_LINUX

QList<VideoDecoderInfo> readMpvDecoders(QStringList &notes)
{
    QString why;
    const MpvLibrary *api = MpvLibrary::get(&why);
    if (!api) {
        notes << QStringLiteral("libmpv: %1").arg(why);
        return {};
    }
    // The start-up has set the numeric locale to "C", which libmpv insists on; setting it
    // here, off the UI thread, would race with everything that reads the locale.
    mpv_handle *h = api->create();
    // Every path after a successful create reaches terminateDestroy, so the core never outlives
    // this call.
    if (!h) {
        notes << QStringLiteral("libmpv: mpv_create fehlgeschlagen");
        return {};
    }
    // The list is a property of a running core: a bare one, without outputs, scripts or
    // the user's configuration, only for asking.
    for (const auto &[name, value] : {std::pair{"config", "no"}, {"vo", "null"}, {"ao", "null"}, {"terminal", "no"},
                                      {"load-scripts", "no"}, {"ytdl", "no"}, {"idle", "yes"}})
        api->setOptionString(h, name, value);
    QList<VideoDecoderInfo> out;
    mpv_node node;
    if (api->initialize(h) < 0) {
        notes << QStringLiteral("libmpv: mpv_initialize fehlgeschlagen");
    } else if (api->getProperty(h, "decoder-list", MPV_FORMAT_NODE, &node) >= 0) {
        // The node is converted to variants before its contents are freed; the conversion must not
        // keep pointers into it.
        out = decodersFromMpvList(mpvNodeToVariant(node).toList());
        api->freeNodeContents(&node);
    } else {
        notes << QStringLiteral("libmpv: keine decoder-list");
    }
    api->terminateDestroy(h);
    return out;
}

// The function pointers carry the exact types of the libva declarations, so calls are type-checked
// while the libraries themselves load only at run time.
struct VaLibrary
{
    decltype(&::vaGetDisplayDRM) getDisplayDrm = nullptr;
    decltype(&::vaInitialize) initialize = nullptr;
    decltype(&::vaTerminate) terminate = nullptr;
    decltype(&::vaSetErrorCallback) setErrorCallback = nullptr;
    decltype(&::vaSetInfoCallback) setInfoCallback = nullptr;
    decltype(&::vaQueryVendorString) vendorString = nullptr;
    decltype(&::vaMaxNumProfiles) maxNumProfiles = nullptr;
    decltype(&::vaMaxNumEntrypoints) maxNumEntrypoints = nullptr;
    decltype(&::vaQueryConfigProfiles) queryConfigProfiles = nullptr;
    decltype(&::vaQueryConfigEntrypoints) queryConfigEntrypoints = nullptr;
    decltype(&::vaGetConfigAttributes) getConfigAttributes = nullptr;
    decltype(&::vaCreateConfig) createConfig = nullptr;
    decltype(&::vaDestroyConfig) destroyConfig = nullptr;
    decltype(&::vaQuerySurfaceAttributes) querySurfaceAttributes = nullptr;
};

template <typename F>
bool resolveInto(QLibrary &library, const char *name, F &out)
{
    // A missing symbol leaves the pointer null and returns false.
    out = reinterpret_cast<F>(library.resolve(name));
    return out != nullptr;
}

// libva and its DRM back end, loaded once for the rest of the run; none when either is missing.
const VaLibrary *vaLibrary(QString &why)
{
    // Static, so both libraries stay loaded for the pointers kept in the static VaLibrary; the
    // lambda runs on the first call only.
    static QLibrary va;
    static QLibrary vaDrm;
    static const std::optional<VaLibrary> loaded = []() -> std::optional<VaLibrary> {
        va.setFileNameAndVersion(QStringLiteral("va"), 2);
        vaDrm.setFileNameAndVersion(QStringLiteral("va-drm"), 2);
        if (!va.load() || !vaDrm.load())
            return std::nullopt;
        VaLibrary l;
        // The non-short-circuiting & tries every symbol, and one missing symbol makes the whole
        // library unusable.
        const bool ok = resolveInto(vaDrm, "vaGetDisplayDRM", l.getDisplayDrm)
            & resolveInto(va, "vaInitialize", l.initialize) & resolveInto(va, "vaTerminate", l.terminate)
            & resolveInto(va, "vaSetErrorCallback", l.setErrorCallback)
            & resolveInto(va, "vaSetInfoCallback", l.setInfoCallback)
            & resolveInto(va, "vaQueryVendorString", l.vendorString)
            & resolveInto(va, "vaMaxNumProfiles", l.maxNumProfiles)
            & resolveInto(va, "vaMaxNumEntrypoints", l.maxNumEntrypoints)
            & resolveInto(va, "vaQueryConfigProfiles", l.queryConfigProfiles)
            & resolveInto(va, "vaQueryConfigEntrypoints", l.queryConfigEntrypoints)
            & resolveInto(va, "vaGetConfigAttributes", l.getConfigAttributes)
            & resolveInto(va, "vaCreateConfig", l.createConfig) & resolveInto(va, "vaDestroyConfig", l.destroyConfig)
            & resolveInto(va, "vaQuerySurfaceAttributes", l.querySurfaceAttributes);
        return ok ? std::optional<VaLibrary>(l) : std::nullopt;
    }();
    if (!loaded)
        why = QStringLiteral("libva nicht ladbar: %1").arg(va.isLoaded() ? vaDrm.errorString() : va.errorString());
    return loaded ? &*loaded : nullptr;
}

// The largest surface a decoding configuration of the profile takes, from the surface
// attributes, for drivers that leave the picture-size attributes untold.
std::pair<int, int> surfaceMaxSize(const VaLibrary &va, VADisplay display, VAProfile profile)
{
    VAConfigID config = VA_INVALID_ID;
    // Only the decoding (VLD) entrypoint is asked for, and 0 × 0 means unknown. The config is
    // destroyed on every path once it was created.
    if (va.createConfig(display, profile, VAEntrypointVLD, nullptr, 0, &config) != VA_STATUS_SUCCESS)
        return {0, 0};
    std::pair<int, int> size{0, 0};
    unsigned count = 0;
    // The first call only asks for the count and the second fills the list of that size.
    if (va.querySurfaceAttributes(display, config, nullptr, &count) == VA_STATUS_SUCCESS && count > 0) {
        QList<VASurfaceAttrib> attributes(count);
        if (va.querySurfaceAttributes(display, config, attributes.data(), &count) == VA_STATUS_SUCCESS) {
            // Bounded by both the reported count and the list size, in case the second call
            // reports more attributes than were allocated.
            for (unsigned i = 0; i < count && i < unsigned(attributes.size()); ++i) {
                const VASurfaceAttrib &a = attributes[i];
                if (a.value.type != VAGenericValueTypeInteger)
                    continue;
                if (a.type == VASurfaceAttribMaxWidth)
                    size.first = a.value.value.i;
                else if (a.type == VASurfaceAttribMaxHeight)
                    size.second = a.value.value.i;
            }
        }
    }
    va.destroyConfig(display, config);
    return size;
}

QList<VaProfileAnswer> vaProfileAnswers(const VaLibrary &va, VADisplay display)
{
    QList<VaProfileAnswer> answers;
    // Sized by the driver's maximum; a zero or negative maximum gives an empty list and no
    // answers.
    QList<VAProfile> profiles(std::max(0, va.maxNumProfiles(display)));
    int profileCount = 0;
    if (profiles.isEmpty() || va.queryConfigProfiles(display, profiles.data(), &profileCount) != VA_STATUS_SUCCESS)
        return answers;
    // At least one slot, so data() is valid for the query.
    QList<VAEntrypoint> entrypoints(std::max(1, va.maxNumEntrypoints(display)));
    for (int i = 0; i < profileCount && i < profiles.size(); ++i) {
        const VAProfile profile = profiles[i];
        int entryCount = 0;
        if (va.queryConfigEntrypoints(display, profile, entrypoints.data(), &entryCount) != VA_STATUS_SUCCESS)
            continue;
        const auto end = entrypoints.begin() + std::min<qsizetype>(entryCount, entrypoints.size());
        // Profiles without a decoding entrypoint (encode-only or processing) are skipped.
        if (std::find(entrypoints.begin(), end, VAEntrypointVLD) == end)
            continue;
        VAConfigAttrib attributes[3] = {{VAConfigAttribRTFormat, 0},
                                        {VAConfigAttribMaxPictureWidth, 0},
                                        {VAConfigAttribMaxPictureHeight, 0}};
        if (va.getConfigAttributes(display, profile, VAEntrypointVLD, attributes, 3) != VA_STATUS_SUCCESS)
            continue;
        VaProfileAnswer a;
        a.profile = int(profile);
        a.rtFormats = attributes[0].value;
        // Both picture-size attributes must be present to use them; if either is missing, the size
        // comes from the surface attributes.
        if (attributes[1].value != VA_ATTRIB_NOT_SUPPORTED && attributes[2].value != VA_ATTRIB_NOT_SUPPORTED) {
            a.maxWidth = int(attributes[1].value);
            a.maxHeight = int(attributes[2].value);
        } else {
            std::tie(a.maxWidth, a.maxHeight) = surfaceMaxSize(va, display, profile);
        }
        answers << a;
    }
    return answers;
}

QList<VideoDecoderInfo> readVaapiDecoders(QStringList &notes)
{
    // QDir::System is needed because device nodes are not regular files; sorting by name keeps the
    // node order stable.
    const QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System,
                                                                      QDir::Name);
    if (nodes.isEmpty()) {
        notes << QStringLiteral("VA-API: kein Geraet");
        return {};
    }
    QString why;
    const VaLibrary *va = vaLibrary(why);
    if (!va) {
        notes << QStringLiteral("VA-API: %1").arg(why);
        return {};
    }
    QList<VideoDecoderInfo> out;
    for (const QString &node : nodes) {
        const QByteArray path = QStringLiteral("/dev/dri/%1").arg(node).toLocal8Bit();
        // O_CLOEXEC keeps the descriptor out of child processes. A node that cannot be opened gets
        // a note and is skipped.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            notes << QStringLiteral("VA-API %1: nicht lesbar").arg(node);
            continue;
        }
        VADisplay display = va->getDisplayDrm(fd);
        // A null display gets no note; the descriptor is still closed.
        if (display) {
            // libva writes its own chatter to the standard streams unless told otherwise.
            va->setErrorCallback(display, nullptr, nullptr);
            va->setInfoCallback(display, nullptr, nullptr);
            int major = 0;
            int minor = 0;
            if (va->initialize(display, &major, &minor) == VA_STATUS_SUCCESS) {
                // The decoders of several nodes are appended unmerged, so two GPUs give two
                // entries for the same MIME type.
                const QList<VideoDecoderInfo> found = decodersFromVaProfiles(vaProfileAnswers(*va, display));
                notes << QStringLiteral("VA-API %1: %2, %3 Decoder")
                             .arg(node, QString::fromUtf8(va->vendorString(display)).trimmed())
                             .arg(found.size());
                out << found;
            } else {
                notes << QStringLiteral("VA-API %1: kein Treiber").arg(node);
            }
            // Terminate comes before close(fd), since the display works on that descriptor.
            va->terminate(display);
        }
        ::close(fd);
    }
    return out;
}

// VDPAU speaks through an X display: its own connection, made and closed here.
QList<VideoDecoderInfo> readVdpauDecoders(QStringList &notes)
{
    // Without DISPLAY, XOpenDisplay would have no display to reach, so the probe stops before
    // loading any library.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        notes << QStringLiteral("VDPAU: keine X-Anzeige");
        return {};
    }
    // Static, so the libraries stay loaded across calls; load() on a library that is already
    // loaded succeeds again.
    static QLibrary x11;
    static QLibrary vdpau;
    x11.setFileNameAndVersion(QStringLiteral("X11"), 6);
    vdpau.setFileNameAndVersion(QStringLiteral("vdpau"), 1);
    if (!x11.load() || !vdpau.load()) {
        notes << QStringLiteral("VDPAU: nicht ladbar: %1").arg(x11.isLoaded() ? vdpau.errorString() : x11.errorString());
        return {};
    }
    using OpenDisplay = Display *(*)(const char *);
    using CloseDisplay = int (*)(Display *);
    using DefaultScreen = int (*)(Display *);
    const auto openDisplay = reinterpret_cast<OpenDisplay>(x11.resolve("XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay>(x11.resolve("XCloseDisplay"));
    const auto defaultScreen = reinterpret_cast<DefaultScreen>(x11.resolve("XDefaultScreen"));
    const auto createDevice = reinterpret_cast<VdpDeviceCreateX11 *>(vdpau.resolve("vdp_device_create_x11"));
    if (!openDisplay || !closeDisplay || !defaultScreen || !createDevice) {
        notes << QStringLiteral("VDPAU: Funktionen fehlen");
        return {};
    }
    // A null name makes Xlib use the DISPLAY variable checked above.
    Display *display = openDisplay(nullptr);
    if (!display) {
        notes << QStringLiteral("VDPAU: X-Anzeige nicht erreichbar");
        return {};
    }
    QList<VideoDecoderInfo> out;
    VdpDevice device = VDP_INVALID_HANDLE;
    VdpGetProcAddress *procAddress = nullptr;
    // The device hands out its functions by ID through procAddress; without it nothing can be
    // queried.
    if (createDevice(display, defaultScreen(display), &device, &procAddress) == VDP_STATUS_OK && procAddress) {
        void *query = nullptr;
        void *destroy = nullptr;
        procAddress(device, VDP_FUNC_ID_DECODER_QUERY_CAPABILITIES, &query);
        procAddress(device, VDP_FUNC_ID_DEVICE_DESTROY, &destroy);
        if (query) {
            QList<VdpauProfileAnswer> answers;
            // Every profile in the table is queried, and only the queries that succeed give an
            // answer, carrying the reported maximum width and height.
            for (const auto &entry : vdpauProfileFormats) {
                VdpBool supported = VDP_FALSE;
                uint32_t level = 0;
                uint32_t macroblocks = 0;
                uint32_t width = 0;
                uint32_t height = 0;
                if (reinterpret_cast<VdpDecoderQueryCapabilities *>(query)(
                        device, VdpDecoderProfile(entry.profile), &supported, &level, &macroblocks, &width, &height)
                    == VDP_STATUS_OK)
                    answers << VdpauProfileAnswer{entry.profile, supported == VDP_TRUE, int(width), int(height)};
            }
            out = decodersFromVdpauProfiles(answers);
        }
        // The count is noted even when the capability query was unavailable, in which case it
        // reads 0.
        notes << QStringLiteral("VDPAU: %1 Decoder").arg(out.size());
        if (destroy)
            reinterpret_cast<VdpDeviceDestroy *>(destroy)(device);
    } else {
        notes << QStringLiteral("VDPAU: kein Treiber");
    }
    // The X connection was made only for this probe and is closed on every path after it opened.
    closeDisplay(display);
    return out;
}

#endif

} // namespace

PlatformDecoderReading readPlatformDecoders()
{
    PlatformDecoderReading r;
#ifdef Q_OS_LINUX
    // VA-API first, then VDPAU, then mpv's software list; their decoders are concatenated and the
    // notes keep that same order.
    r.decoders = readVaapiDecoders(r.notes);
    r.decoders << readVdpauDecoders(r.notes);
    r.decoders << readMpvDecoders(r.notes);
#endif
    return r;
}

const PlatformDecoderReading &platformDecoderReading()
{
    // The probe loads libraries and opens devices only on the first call; that initialisation is
    // thread-safe, and later calls return the same reading, which is never refreshed.
    static const PlatformDecoderReading reading = readPlatformDecoders();
    return reading;
}
