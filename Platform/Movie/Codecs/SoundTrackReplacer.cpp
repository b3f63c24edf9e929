#include "Movie/Codecs/SoundTrackReplacer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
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
    // Turns a failing write call's status into our error: a failing disk, or what the writer refused and why
    // (the reason the libraries gave).
    void check(int status, const std::string& what, const std::string& reason = {}) const
    {
        if (status >= 0)
            return;
        if (m_writer.error != 0 || m_io->error < 0)
            throw MovieError(MovieError::Kind::kWriteFailed,
                std::string("The movie could not be written: ")
                    + describeError(m_writer.error ? AVERROR(m_writer.error) : m_io->error));
        throw MovieError(MovieError::Kind::kUnsupported,
            what + (reason.empty() ? "" : ": " + reason) + " (" + describeError(status) + ")");
    }
    int descriptor() const { return m_writer.fd; }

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

// The source as a person names it: the QuickTime family by its brand, any other by its format's name.
std::string sourceFormatOf(const AVFormatContext* in)
{
    const std::string name = in->iformat && in->iformat->name ? in->iformat->name : "";
    if (name.rfind("mov,", 0) == 0) {
        const AVDictionaryEntry* brand = av_dict_get(in->metadata, "major_brand", nullptr, 0);
        return brand && std::string(brand->value) == "qt  " ? "QuickTime movie" : "MPEG-4 movie";
    }
    const char* longName = in->iformat ? in->iformat->long_name : nullptr;
    return std::string(longName ? longName : name.c_str()) + " file";
}

// Boxes of the movie the writer made, read back to add what it leaves out.
namespace boxes {

constexpr std::size_t kVideoSampleEntryFields = 78; // before a picture sample description's own boxes
constexpr std::size_t kSampleDescriptionFields = 8; // version, flags and count of the 'stsd' box

// A box type from its four letters.
std::uint32_t typeOf(const char* name)
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void putBigEndian(std::uint8_t* bytes, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[i] = std::uint8_t(value & 0xFF);
}

struct Box {
    std::size_t start = 0, body = 0, end = 0; // offsets in the buffer: the header, what follows it, the end
    std::uint32_t type = 0;
};

[[noreturn]] void malformed()
{
    throw MovieError(MovieError::Kind::kWriteFailed, "The movie written cannot be read back: its index is malformed");
}

// The boxes one after another in [from, to) of the buffer.
std::vector<Box> boxesIn(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to)
{
    std::vector<Box> found;
    while (from + 8 <= to) {
        Box box;
        box.start = from;
        std::uint64_t size = bigEndian(&data[from], 4);
        box.type = std::uint32_t(bigEndian(&data[from + 4], 4));
        box.body = from + 8;
        if (size == 1) {
            if (from + 16 > to)
                malformed();
            size = bigEndian(&data[from + 8], 8);
            box.body = from + 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < box.body - from || size > to - from)
            malformed();
        box.end = from + std::size_t(size);
        found.push_back(box);
        from = box.end;
    }
    return found;
}

// The first box of the type in the parent, whose own fields take the skipped bytes before its boxes.
std::optional<Box> child(
    const std::vector<std::uint8_t>& data, const Box& parent, const char* type, std::size_t skip = 0)
{
    if (parent.body + skip > parent.end)
        malformed();
    for (const Box& box : boxesIn(data, parent.body + skip, parent.end))
        if (box.type == typeOf(type))
            return box;
    return std::nullopt;
}

void grow(std::vector<std::uint8_t>& data, const Box& box, std::ptrdiff_t delta)
{
    if (bigEndian(&data[box.start], 4) == 1) {
        putBigEndian(&data[box.start + 8], bigEndian(&data[box.start + 8], 8) + std::uint64_t(delta), 8);
        return;
    }
    const std::uint64_t size = bigEndian(&data[box.start], 4) + std::uint64_t(delta);
    if (size > 0xFFFFFFFFu)
        malformed();
    putBigEndian(&data[box.start], size, 4);
}

void readAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t at)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, data + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw MovieError(MovieError::Kind::kWriteFailed,
                std::string("The movie written cannot be read back: ") + std::strerror(n < 0 ? errno : EIO));
        done += std::size_t(n);
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t at)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw MovieError(MovieError::Kind::kWriteFailed,
                std::string("The movie could not be written: ") + std::strerror(n < 0 ? errno : ENOSPC));
        done += std::size_t(n);
    }
}

} // namespace boxes

// A colour range that only the source's container says is lost in a QuickTime movie: the writer writes no
// colour box for a range alone, and its QuickTime colour box ('nclc') has no place for one. Each copied
// picture stream with a range gets the colour box that holds it ('nclx': primaries, transfer, matrix and
// range), which readers of QuickTime movies take as well. The movie's index is the file's last box, after
// the samples: it grows in place and no sample moves.
void keepColourRanges(const AVFormatContext* in, const std::vector<int>& outputIndex, int fd)
{
    using boxes::Box;
    std::vector<std::pair<int, const AVCodecParameters*>> ranged; // by output stream, in order
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* parameters = in->streams[i]->codecpar;
        if (outputIndex[i] >= 0 && parameters->codec_type == AVMEDIA_TYPE_VIDEO
            && parameters->color_range != AVCOL_RANGE_UNSPECIFIED)
            ranged.emplace_back(outputIndex[i], parameters);
    }
    if (ranged.empty())
        return;

    struct stat status { };
    if (::fstat(fd, &status) != 0)
        throw MovieError(MovieError::Kind::kWriteFailed,
            std::string("The movie written cannot be read back: ") + std::strerror(errno));
    const auto fileSize = std::uint64_t(status.st_size);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> index; // where the 'moov' box starts, and its size
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        std::vector<std::uint8_t> header(16, 0);
        boxes::readAll(fd, header.data(), std::size_t(std::min<std::uint64_t>(16, fileSize - at)), at);
        std::uint64_t size = boxes::bigEndian(header.data(), 4);
        if (size == 1)
            size = boxes::bigEndian(&header[8], 8);
        else if (size == 0)
            size = fileSize - at;
        if (size < 8 || size > fileSize - at)
            boxes::malformed();
        if (boxes::bigEndian(&header[4], 4) == boxes::typeOf("moov"))
            index = std::pair { at, size };
        at += size;
    }
    if (!index || index->first + index->second != fileSize || index->second > std::uint64_t(SIZE_MAX / 2))
        boxes::malformed();
    std::vector<std::uint8_t> data(std::size_t(index->second));
    boxes::readAll(fd, data.data(), data.size(), index->first);
    const std::vector<Box> top = boxes::boxesIn(data, 0, data.size());
    if (top.size() != 1)
        boxes::malformed();
    const Box movie = top.front();
    std::vector<Box> tracks;
    for (const Box& box : boxes::boxesIn(data, movie.body, movie.end))
        if (box.type == boxes::typeOf("trak"))
            tracks.push_back(box);

    // From the last track back, so that what an edit moves lies after the boxes still to edit.
    for (auto wanted = ranged.rbegin(); wanted != ranged.rend(); ++wanted) {
        const auto [stream, parameters] = *wanted;
        if (std::size_t(stream) >= tracks.size())
            boxes::malformed();
        std::vector<Box> path { movie, tracks[std::size_t(stream)] };
        for (const char* name : { "mdia", "minf", "stbl", "stsd" }) {
            const std::optional<Box> next = boxes::child(data, path.back(), name);
            if (!next)
                boxes::malformed();
            path.push_back(*next);
        }
        const std::vector<Box> entries
            = boxes::boxesIn(data, path.back().body + boxes::kSampleDescriptionFields, path.back().end);
        if (entries.empty())
            boxes::malformed();
        const Box entry = entries.front();
        path.push_back(entry);
        const std::optional<Box> colour = boxes::child(data, entry, "colr", boxes::kVideoSampleEntryFields);
        // An ICC profile says the colour by itself.
        if (colour && colour->body + 4 <= colour->end
            && std::uint32_t(boxes::bigEndian(&data[colour->body], 4)) == boxes::typeOf("prof"))
            continue;
        std::vector<std::uint8_t> box(19, 0);
        boxes::putBigEndian(&box[0], box.size(), 4);
        boxes::putBigEndian(&box[4], boxes::typeOf("colr"), 4);
        boxes::putBigEndian(&box[8], boxes::typeOf("nclx"), 4);
        boxes::putBigEndian(&box[12], std::uint64_t(parameters->color_primaries), 2);
        boxes::putBigEndian(&box[14], std::uint64_t(parameters->color_trc), 2);
        boxes::putBigEndian(&box[16], std::uint64_t(parameters->color_space), 2);
        box[18] = parameters->color_range == AVCOL_RANGE_JPEG ? 0x80 : 0x00;
        const std::size_t at = colour ? colour->start : entry.end;
        const std::size_t replaced = colour ? colour->end - colour->start : 0;
        const auto delta = std::ptrdiff_t(box.size()) - std::ptrdiff_t(replaced);
        for (const Box& parent : path)
            boxes::grow(data, parent, delta);
        data.erase(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + replaced));
        data.insert(data.begin() + std::ptrdiff_t(at), box.begin(), box.end());
    }
    boxes::writeAll(fd, data.data(), data.size(), index->first);
    if (data.size() < index->second && ::ftruncate(fd, off_t(index->first + data.size())) != 0)
        throw MovieError(
            MovieError::Kind::kWriteFailed, std::string("The movie could not be written: ") + std::strerror(errno));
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
    LibraryMessages messages;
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
        // The pixels' shape as a player shows it: the container's where it says one (a stream copy with an
        // aspect set writes it there only, and the pictures' own header keeps what it said), else the
        // pictures' own. The writer takes it from both, and refuses them unequal.
        const AVRational containerAspect = from->sample_aspect_ratio;
        to->sample_aspect_ratio = to->codecpar->sample_aspect_ratio = containerAspect.num > 0 && containerAspect.den > 0
            ? containerAspect
            : from->codecpar->sample_aspect_ratio;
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
        // The writer knows every codec yet will not start: what it was given, from what, and its reason.
        output.check(
            header, "The QuickTime writer refused the " + copied + " of the " + sourceFormatOf(in), messages.text());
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
            output.check(av_interleaved_write_frame(out, chunk), "The sound cannot be written", messages.text());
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
        output.check(av_interleaved_write_frame(out, packet), "A stream cannot be copied", messages.text());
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
    output.check(av_write_trailer(out), "The movie cannot be finished", messages.text());
    keepColourRanges(in, outputIndex, output.descriptor());
    report(1.0);
}

} // namespace movie
