#include "support/chat/voice/aacencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool fail(QString *error, const QString &what, int code = 0)
{
    if (error)
        *error = code ? QStringLiteral("%1 (%2)").arg(what, avError(code)) : what;
    return false;
}

} // namespace

struct AacFileEncoder::Context
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool headerWritten = false;
    bool finished = false;

    ~Context()
    {
        if (format && headerWritten && !finished)
            av_write_trailer(format);
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

AacFileEncoder::AacFileEncoder() = default;
AacFileEncoder::~AacFileEncoder() = default;

bool AacFileEncoder::open(const QString &path, QString *error)
{
    m_context = std::make_unique<Context>();
    Context &c = *m_context;
    const QByteArray file = path.toUtf8();
    int rc = avformat_alloc_output_context2(&c.format, nullptr, "ipod", file.constData());
    if (rc < 0 || !c.format)
        return fail(error, QStringLiteral("kein m4a-Format"), rc);
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail(error, QStringLiteral("kein AAC-Encoder"));
    c.codec = avcodec_alloc_context3(aac);
    c.stream = avformat_new_stream(c.format, nullptr);
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.codec || !c.stream || !c.frame || !c.packet)
        return fail(error, QStringLiteral("kein Speicher"));
    c.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.codec->sample_rate = kSampleRate;
    c.codec->bit_rate = kBitRate;
    c.codec->profile = FF_PROFILE_AAC_LOW;
    av_channel_layout_default(&c.codec->ch_layout, kChannels);
    c.codec->time_base = AVRational{1, kSampleRate};
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
        c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(c.codec, aac, nullptr)) < 0)
        return fail(error, QStringLiteral("AAC-Encoder startet nicht"), rc);
    if ((rc = avcodec_parameters_from_context(c.stream->codecpar, c.codec)) < 0)
        return fail(error, QStringLiteral("Spurparameter"), rc);
    c.stream->time_base = c.codec->time_base;
    if ((rc = avio_open(&c.format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(error, QStringLiteral("Datei nicht beschreibbar"), rc);
    if ((rc = avformat_write_header(c.format, nullptr)) < 0)
        return fail(error, QStringLiteral("Dateikopf"), rc);
    c.headerWritten = true;
    return true;
}

bool AacFileEncoder::encodeFrame(bool last, QString *error)
{
    Context &c = *m_context;
    const int frameSize = c.codec->frame_size > 0 ? c.codec->frame_size : 1024;
    const int available = int(m_pending.size() / qsizetype(sizeof(qint16)));
    const int count = last ? std::min(available, frameSize) : frameSize;
    if (count <= 0)
        return true;
    av_frame_unref(c.frame);
    c.frame->nb_samples = count;
    c.frame->format = c.codec->sample_fmt;
    c.frame->sample_rate = kSampleRate;
    int rc = av_channel_layout_copy(&c.frame->ch_layout, &c.codec->ch_layout);
    if (rc < 0 || (rc = av_frame_get_buffer(c.frame, 0)) < 0)
        return fail(error, QStringLiteral("Rahmenpuffer"), rc);
    const auto *in = reinterpret_cast<const qint16 *>(m_pending.constData());
    auto *out = reinterpret_cast<float *>(c.frame->data[0]);
    for (int i = 0; i < count; ++i)
        out[i] = float(in[i]) / 32768.0f;
    c.frame->pts = m_samples;
    m_samples += count;
    m_pending.remove(0, qsizetype(count) * qsizetype(sizeof(qint16)));
    if ((rc = avcodec_send_frame(c.codec, c.frame)) < 0)
        return fail(error, QStringLiteral("Kodierung"), rc);
    return drain(error);
}

bool AacFileEncoder::drain(QString *error)
{
    Context &c = *m_context;
    for (;;) {
        const int rc = avcodec_receive_packet(c.codec, c.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(error, QStringLiteral("Kodierung"), rc);
        av_packet_rescale_ts(c.packet, c.codec->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        const int written = av_interleaved_write_frame(c.format, c.packet);
        if (written < 0)
            return fail(error, QStringLiteral("Schreiben"), written);
    }
}

bool AacFileEncoder::addPcm(const QByteArray &pcm, QString *error)
{
    if (!m_context || !m_context->headerWritten)
        return fail(error, QStringLiteral("nicht geöffnet"));
    m_pending += pcm;
    const int frameSize = m_context->codec->frame_size > 0 ? m_context->codec->frame_size : 1024;
    while (m_pending.size() >= qsizetype(frameSize) * qsizetype(sizeof(qint16))) {
        if (!encodeFrame(false, error))
            return false;
    }
    return true;
}

bool AacFileEncoder::finish(QString *error)
{
    if (!m_context || !m_context->headerWritten)
        return fail(error, QStringLiteral("nicht geöffnet"));
    Context &c = *m_context;
    if (!encodeFrame(true, error))
        return false;
    int rc = avcodec_send_frame(c.codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        return fail(error, QStringLiteral("Kodierung"), rc);
    if (!drain(error))
        return false;
    rc = av_write_trailer(c.format);
    c.finished = true;
    if (rc < 0)
        return fail(error, QStringLiteral("Dateiende"), rc);
    avio_closep(&c.format->pb);
    return true;
}
