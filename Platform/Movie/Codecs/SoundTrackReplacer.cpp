#include "Movie/Codecs/SoundTrackReplacer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "Movie/Codecs/MovieInput.h"
#include "Movie/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace movie {

namespace {

constexpr int kWriteBufferSize = 256 * 1024;
constexpr std::size_t kFramesPerPacket = 4096;
// The sound runs this far ahead of the copied packets, so that the muxer interleaves closely.
constexpr double kSoundLeadSeconds = 0.25;

// Writes through a file descriptor, so that the output may be a file without a name yet.
struct DescriptorWriter {
    int fd;
    int error = 0;

    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<DescriptorWriter*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd, data + done, std::size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->error = n < 0 ? errno : ENOSPC;
                return AVERROR(self->error);
            }
            done += int(n);
        }
        return size;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<DescriptorWriter*>(opaque);
        if (whence & AVSEEK_SIZE) {
            const off_t here = ::lseek(self->fd, 0, SEEK_CUR);
            const off_t end = ::lseek(self->fd, 0, SEEK_END);
            ::lseek(self->fd, here, SEEK_SET);
            return end < 0 ? AVERROR(errno) : end;
        }
        const off_t position = ::lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return position < 0 ? AVERROR(errno) : position;
    }
};

// The output movie and its writer; frees both however the copy ends.
class Output {
public:
    explicit Output(int fd)
        : m_writer { fd }
    {
        if (avformat_alloc_output_context2(&m_context, nullptr, "mov", nullptr) < 0 || !m_context)
            throw std::bad_alloc();
        auto* buffer = static_cast<unsigned char*>(av_malloc(kWriteBufferSize));
        m_io = buffer ? avio_alloc_context(
                   buffer, kWriteBufferSize, 1, &m_writer, nullptr, &DescriptorWriter::write, &DescriptorWriter::seek)
                      : nullptr;
        if (!m_io) {
            av_free(buffer);
            avformat_free_context(m_context);
            throw std::bad_alloc();
        }
        m_io->seekable = AVIO_SEEKABLE_NORMAL;
        m_context->pb = m_io;
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    ~Output()
    {
        avformat_free_context(m_context);
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    AVFormatContext* context() const { return m_context; }
    // Turns a failing write call's status into our error.
    void check(int status, const char* what) const
    {
        if (status >= 0)
            return;
        if (m_writer.error != 0 || m_io->error < 0)
            throw MovieError(MovieError::Kind::kWriteFailed,
                std::string("The movie could not be written: ")
                    + describeError(m_writer.error ? AVERROR(m_writer.error) : m_io->error));
        throw MovieError(MovieError::Kind::kUnsupported, std::string(what) + " (" + describeError(status) + ")");
    }

private:
    DescriptorWriter m_writer;
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
};

struct PacketHolder {
    AVPacket* packet = av_packet_alloc();
    ~PacketHolder() { av_packet_free(&packet); }
};

// What the stream says beside its packets (how its pictures are turned, their colour volume and the
// like) goes with it. Newer libraries keep it in the codec parameters, which are copied whole.
void copySideData(const AVStream* from, AVStream* to)
{
#if LIBAVCODEC_VERSION_INT < AV_VERSION_INT(60, 30, 100)
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& data = from->side_data[i];
        std::uint8_t* copy = av_stream_new_side_data(to, data.type, data.size);
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, data.data, data.size);
    }
#else
    (void)from;
    (void)to;
#endif
}

bool copiesStream(const AVStream* stream)
{
    const AVMediaType type = stream->codecpar->codec_type;
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return false;
    // Every old sound track goes: a player that plays them all would play the old sound beside the new.
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE;
}

} // namespace

void SoundTrackReplacer::replaceSoundTracks(const std::filesystem::path& source, int outputFd,
    const MovieSoundReplacer::Sound& sound, const MovieSoundReplacer::Progress& progress)
{
    MovieInput input(source);
    AVFormatContext* in = input.context();
    if (input.info().kind == MovieKind::kDVStream)
        throw MovieError(MovieError::Kind::kUnsupported, "A DV stream is not exported");
    if (!(sound.sampleRate >= 1.0 && sound.sampleRate <= 768000.0))
        throw MovieError(MovieError::Kind::kUnsupported, "The sound's sample rate is out of range");

    Output output(outputFd);
    AVFormatContext* out = output.context();
    std::vector<int> outputIndex(in->nb_streams, -1);
    // The latest time stamp read of each stream, against the last its index promises.
    std::vector<std::int64_t> latestStamp(in->nb_streams, std::numeric_limits<std::int64_t>::min());
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* from = in->streams[i];
        if (!copiesStream(from))
            continue;
        AVStream* to = avformat_new_stream(out, nullptr);
        if (!to)
            throw std::bad_alloc();
        output.check(avcodec_parameters_copy(to->codecpar, from->codecpar), "A stream cannot be copied");
        // Keep the source's tag where the QuickTime muxer knows it for this codec; else let it choose.
        const std::uint32_t tag = from->codecpar->codec_tag;
        unsigned int known = 0;
        if (tag && out->oformat->codec_tag && av_codec_get_id(out->oformat->codec_tag, tag) != from->codecpar->codec_id
            && av_codec_get_tag2(out->oformat->codec_tag, from->codecpar->codec_id, &known))
            to->codecpar->codec_tag = 0;
        to->time_base = from->time_base;
        to->avg_frame_rate = from->avg_frame_rate;
        to->r_frame_rate = from->r_frame_rate;
        to->sample_aspect_ratio = from->sample_aspect_ratio;
        to->disposition = from->disposition;
        av_dict_copy(&to->metadata, from->metadata, 0);
        copySideData(from, to);
        outputIndex[i] = to->index;
    }
    AVStream* pcm = avformat_new_stream(out, nullptr);
    if (!pcm)
        throw std::bad_alloc();
    const int rate = int(sound.sampleRate + 0.5);
    pcm->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    pcm->codecpar->codec_id = AV_CODEC_ID_PCM_S16BE;
    pcm->codecpar->sample_rate = rate;
    av_channel_layout_default(&pcm->codecpar->ch_layout, MovieSoundReplacer::kChannels);
    pcm->codecpar->bits_per_coded_sample = 16;
    pcm->codecpar->block_align = MovieSoundReplacer::kBytesPerFrame;
    pcm->codecpar->bit_rate = std::int64_t(rate) * MovieSoundReplacer::kBytesPerFrame * 8;
    pcm->time_base = AVRational { 1, rate };
    pcm->disposition = AV_DISPOSITION_DEFAULT;
    av_dict_copy(&out->metadata, in->metadata, 0);

    const int header = avformat_write_header(out, nullptr);
    if (header < 0) {
        // Name the streams the QuickTime movie cannot hold, so that the refusal says what to change.
        std::string refused, copied;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVCodecParameters* parameters = in->streams[i]->codecpar;
            if (outputIndex[i] < 0)
                continue;
            const std::string named = av_get_media_type_string(parameters->codec_type) + std::string(" stream ")
                + std::to_string(i) + " (" + avcodec_get_name(parameters->codec_id) + ")";
            copied += (copied.empty() ? "" : ", ") + named;
            if (avformat_query_codec(out->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) == 0)
                refused += (refused.empty() ? "" : ", ") + named;
        }
        if (!refused.empty())
            throw MovieError(MovieError::Kind::kUnsupported, "A QuickTime movie cannot hold the " + refused);
        // The muxer knows the codec yet will not write it: the streams it was given are what to change.
        output.check(header, ("A QuickTime movie cannot hold the " + copied).c_str());
    }

    PacketHolder holder;
    AVPacket* packet = holder.packet;
    if (!packet)
        throw std::bad_alloc();
    std::uint64_t framesWritten = 0;
    bool soundDone = false;
    double lastFraction = -1.0;
    auto report = [&](double fraction) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (fraction - lastFraction < 0.005 && fraction < 1.0)
            return;
        lastFraction = fraction;
        if (progress && !progress(fraction))
            throw MovieError(MovieError::Kind::kCancelled, "Writing the movie was cancelled");
    };
    // Writes sound up to the time given (infinity: all of it).
    auto writeSoundUntil = [&](double seconds) {
        while (!soundDone && double(framesWritten) / rate < seconds) {
            PacketHolder soundHolder;
            AVPacket* chunk = soundHolder.packet;
            if (!chunk || av_new_packet(chunk, int(kFramesPerPacket * MovieSoundReplacer::kBytesPerFrame)) < 0)
                throw std::bad_alloc();
            std::size_t filled = 0;
            while (filled < kFramesPerPacket * MovieSoundReplacer::kBytesPerFrame) {
                const std::size_t n
                    = sound.read(chunk->data + filled, kFramesPerPacket * MovieSoundReplacer::kBytesPerFrame - filled);
                if (n == 0) {
                    soundDone = true;
                    break;
                }
                filled += n;
            }
            const std::size_t frames = filled / MovieSoundReplacer::kBytesPerFrame;
            if (frames == 0)
                break;
            av_shrink_packet(chunk, int(frames * MovieSoundReplacer::kBytesPerFrame));
            chunk->stream_index = pcm->index;
            chunk->pts = chunk->dts = std::int64_t(framesWritten);
            chunk->duration = std::int64_t(frames);
            chunk->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(chunk, AVRational { 1, rate }, pcm->time_base);
            output.check(av_interleaved_write_frame(out, chunk), "The sound cannot be written");
            framesWritten += frames;
            if (sound.frames > 0)
                report(double(framesWritten) / double(sound.frames));
        }
    };

    for (;;) {
        const int read = av_read_frame(in, packet);
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            throw MovieError(MovieError::Kind::kDamaged, "The movie cannot be read (" + describeError(read) + ")");
        const int from = packet->stream_index;
        if (from < 0 || unsigned(from) >= in->nb_streams || outputIndex[std::size_t(from)] < 0) {
            av_packet_unref(packet);
            continue;
        }
        // A short read of the data a packet's index promises: the file was cut off.
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet);
            throw MovieError(MovieError::Kind::kDamaged, "The movie is cut short or damaged");
        }
        const AVStream* inStream = in->streams[from];
        const std::int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (stamp != AV_NOPTS_VALUE)
            latestStamp[std::size_t(from)] = std::max(latestStamp[std::size_t(from)], stamp);
        if (stamp != AV_NOPTS_VALUE)
            writeSoundUntil(double(stamp) * av_q2d(inStream->time_base) + kSoundLeadSeconds);
        AVStream* outStream = out->streams[outputIndex[std::size_t(from)]];
        av_packet_rescale_ts(packet, inStream->time_base, outStream->time_base);
        packet->stream_index = outStream->index;
        packet->pos = -1;
        output.check(av_interleaved_write_frame(out, packet), "A stream cannot be copied");
        if (sound.frames == 0 && in->duration > 0 && stamp != AV_NOPTS_VALUE)
            report(double(stamp) * av_q2d(inStream->time_base) * AV_TIME_BASE / double(in->duration));
    }
    if (in->pb && in->pb->error < 0)
        throw MovieError(MovieError::Kind::kDamaged, "The movie cannot be read (" + describeError(in->pb->error) + ")");
    // A movie whose data end before the last packet its index promises was cut short. (Packets are not
    // counted: demuxers group a track's samples into packets their own way, and parsers split them.)
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* stream = in->streams[i];
        const int entries = outputIndex[i] >= 0 ? avformat_index_get_entries_count(stream) : 0;
        const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
        if (last && last->timestamp != AV_NOPTS_VALUE && latestStamp[i] < last->timestamp)
            throw MovieError(MovieError::Kind::kDamaged, "The movie is cut short");
    }
    writeSoundUntil(std::numeric_limits<double>::infinity());
    output.check(av_write_trailer(out), "The movie cannot be finished");
    report(1.0);
}

} // namespace movie
