#pragma once
// Reading the machine's decoder list: the software decoders of the media engine (libmpv's
// FFmpeg) and the hardware decoders that VA-API's drivers announce on the render nodes and
// VDPAU's driver on the X display. Each library is loaded only when the list is read, never
// at start-up.

#include "playback/decoders.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

// libmpv's "decoder-list" (maps with "codec", "driver" and "description") as software
// decoders of the formats we name. Wrappers around a hardware block (v4l2m2m, qsv, cuvid,
// ...) and FFmpeg's own AV1 decoder, which decodes only through a hardware accelerator, are
// left out: their presence in the library says nothing about this machine.
QList<VideoDecoderInfo> decodersFromMpvList(const QVariantList &decoderList);

// What a VA-API driver answered for one profile with a decoding entry point.
struct VaProfileAnswer
{
    int profile = -1;           // VAProfile
    quint32 rtFormats = 0;      // VA_RT_FORMAT_* bits, VA_ATTRIB_NOT_SUPPORTED when not told
    int maxWidth = 0;           // 0 when not told
    int maxHeight = 0;
};
// The hardware decoders those answers describe, one per profile of a format we name.
QList<VideoDecoderInfo> decodersFromVaProfiles(const QList<VaProfileAnswer> &answers);

// What a VDPAU driver answered for one decoder profile.
struct VdpauProfileAnswer
{
    int profile = -1; // VdpDecoderProfile
    bool supported = false;
    int maxWidth = 0;
    int maxHeight = 0;
};
QList<VideoDecoderInfo> decodersFromVdpauProfiles(const QList<VdpauProfileAnswer> &answers);

struct PlatformDecoderReading
{
    QList<VideoDecoderInfo> decoders;
    QStringList notes; // what each source said, for the log ("VA-API: kein Geraet", ...)
};

// Reads both sources; blocks for as long as the drivers take, so it runs off the UI thread.
// Empty on Windows, whose decoder list this program does not read.
PlatformDecoderReading readPlatformDecoders();
// The reading of this run: made at the first call (a second thread calling meanwhile waits
// for it) and kept.
const PlatformDecoderReading &platformDecoderReading();
