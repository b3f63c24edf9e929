/*
 * Feeds the packets of one stream from a shared demuxer to a libavcodec decoder and hands out
 * frames one at a time. nextFrame asks the decoder first and reads another packet only when no
 * frame is ready. At the end of the file it drains the frames the decoder still holds, then
 * reports the end until seek clears both end flags. Position and discard settings belong to the
 * MovieInput, which must outlive this object.
 */
#include "Movie/Codecs/StreamDecoder.h"

#include <string>

#include "Movie/Codecs/MovieInput.h"
#include "Movie/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace movie {

namespace {

// Damaged packets in a row after which a stream counts as unreadable.
constexpr int kMaximumBadPackets = 64;

} // namespace

StreamDecoder::StreamDecoder(MovieInput& input, int streamIndex)
    : m_input(input)
    , m_stream(streamIndex)
{
    AVFormatContext* format = input.context();
    if (streamIndex < 0 || unsigned(streamIndex) >= format->nb_streams)
        throw MovieError(MovieError::Kind::kUnsupported, "The movie has no such stream");
    const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        throw MovieError(MovieError::Kind::kUnsupported,
            std::string("No decoder for the movie's ") + avcodec_get_name(parameters->codec_id) + " data");
    m_codec = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    if (!m_codec || !m_packet) {
        // A constructor that throws gets no destructor call, so both allocations are freed by
        // hand; the free functions accept null.
        avcodec_free_context(&m_codec);
        av_packet_free(&m_packet);
        throw std::bad_alloc();
    }
    m_codec->pkt_timebase = format->streams[streamIndex]->time_base;
    int status = avcodec_parameters_to_context(m_codec, parameters);
    if (status >= 0)
        status = avcodec_open2(m_codec, codec, nullptr);
    if (status < 0) {
        avcodec_free_context(&m_codec);
        av_packet_free(&m_packet);
        throw MovieError(MovieError::Kind::kUnsupported,
            "The movie's " + std::string(avcodec_get_name(codec->id)) + " data cannot be decoded ("
                + describeError(status) + ")");
    }
    // The demuxer drops packets of the other streams while reading. This changes the shared
    // context, so the decoder built last on an input decides which stream is delivered.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

StreamDecoder::~StreamDecoder()
{
    avcodec_free_context(&m_codec);
    av_packet_free(&m_packet);
}

bool StreamDecoder::nextFrame(AVFrame* frame)
{
    int badPackets = 0;
    while (!m_finished) {
        const int received = avcodec_receive_frame(m_codec, frame);
        if (received >= 0)
            return true;
        if (received == AVERROR_EOF) {
            m_finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA)
            throw MovieError(
                MovieError::Kind::kDamaged, "The movie cannot be decoded (" + describeError(received) + ")");
        // While draining there are no packets left to read: loop and receive again until the
        // decoder answers AVERROR_EOF.
        if (m_draining)
            continue;
        const int read = av_read_frame(m_input.context(), m_packet);
        if (read == AVERROR_EOF) {
            m_draining = true;
            // A null packet starts the drain, which releases frames held back for reordering.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (read < 0)
            throw MovieError(MovieError::Kind::kDamaged, "The movie cannot be read (" + describeError(read) + ")");
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_codec, m_packet);
            // Up to 64 refused packets in a row are skipped and the 65th throws. An accepted
            // packet resets the count, and so does each new call.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++badPackets > kMaximumBadPackets) {
                av_packet_unref(m_packet);
                throw MovieError(MovieError::Kind::kDamaged, "The movie's data are damaged");
            }
            if (sent >= 0)
                badPackets = 0;
        }
        av_packet_unref(m_packet);
    }
    return false;
}

void StreamDecoder::seek(std::int64_t timestamp)
{
    // A failed seek (no index) leaves the position where it was; the caller decodes on from there.
    av_seek_frame(m_input.context(), m_stream, timestamp, AVSEEK_FLAG_BACKWARD);
    // Drops frames from the old position and ends a drain, so decoding can resume even after the
    // end was reached.
    avcodec_flush_buffers(m_codec);
    m_draining = false;
    m_finished = false;
}

double StreamDecoder::secondsOf(std::int64_t timestamp) const
{
    if (timestamp == AV_NOPTS_VALUE)
        return 0.0;
    return double(timestamp) * av_q2d(m_input.context()->streams[m_stream]->time_base);
}

std::int64_t StreamDecoder::timestampOf(double seconds) const
{
    const AVRational base = m_input.context()->streams[m_stream]->time_base;
    // Inverse of secondsOf, truncated toward zero: with a time base of 1/600, 2.5 seconds give
    // 1500.
    return std::int64_t(seconds * base.den / base.num);
}

} // namespace movie
