/*
 * Opens a movie from a file or from memory and describes its streams. In both cases libavformat
 * reads through the Reader callbacks, so the reader must outlive the I/O context, which in turn
 * must outlive the format context; close() takes them down in that order. Construction either ends
 * with the stream details found or throws a MovieError or bad_alloc with everything released.
 * Alongside this, the libraries' log output is silenced for the whole process, and error messages
 * are gathered only for a thread that has a LibraryMessages object in scope.
 */
#include "Movie/Codecs/MovieInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/RegularFile.h"
#include "Movie/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace movie {

namespace {

// Container formats a song's movie may come in; playlists, concat lists and
// image sequences (which open further files) are not among them.
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,dv,avi,matroska,webm,mpeg,mpegts,mpegvideo,m4v,h264,"
                                         "hevc,mjpeg,ogg,flv,asf,wav,aiff";
// These two limits bound how much of a movie is read to recognise it and work out its streams, so
// that opening a large or odd file ends in reasonable time.
constexpr std::int64_t kProbeSize = 8 * 1024 * 1024;
constexpr std::int64_t kAnalyzeMicroseconds = 5 * 1000 * 1000;
constexpr int kReadBufferSize = 64 * 1024;

MovieKind kindOf(const char* formatName)
{
    const std::string name = formatName ? formatName : "";
    if (name == "dv")
        return MovieKind::kDVStream;
    // The demuxer's name is a comma-separated list beginning with "mov", so the prefix is
    // compared, not the whole name.
    if (name.rfind("mov,", 0) == 0)
        return MovieKind::kQuickTime;
    if (name == "mpegvideo" || name == "m4v")
        return MovieKind::kMPEGVideo;
    return MovieKind::kOther;
}

// Zero stands for "unknown" here: a missing, zero or negative duration and an unusable time base
// all give it, and info() then falls back on other durations.
double secondsOf(std::int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || value <= 0 || timeBase.den == 0)
        return 0.0;
    return double(value) * av_q2d(timeBase);
}

} // namespace

struct MovieInput::Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    // The movie's file, read in place of the bytes in memory; closed with the reader.
    int descriptor = -1;

    ~Reader()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    // Gives at most what is left: at position 90 of 100, a request for 64 bytes returns 10. The
    // end must be reported as AVERROR_EOF, since libavformat does not take 0 as the end of the
    // data.
    static int read(void* opaque, std::uint8_t* buffer, int bytes)
    {
        auto* self = static_cast<Reader*>(opaque);
        const std::size_t left = self->size - self->position;
        const std::size_t n = std::min<std::size_t>(left, std::size_t(std::max(bytes, 0)));
        if (n == 0)
            return AVERROR_EOF;
        if (self->descriptor < 0) {
            std::memcpy(buffer, self->data + self->position, n);
        } else {
            ssize_t got = 0;
            // pread takes its own offset, so position alone says where the reader is and the
            // descriptor's file offset plays no part. A call interrupted by a signal is simply
            // repeated.
            do
                got = ::pread(self->descriptor, buffer, n, off_t(self->position));
            while (got < 0 && errno == EINTR);
            if (got < 0)
                return AVERROR(errno);
            // The size was taken at opening; a file that has been cut short since then ends here.
            if (got == 0)
                return AVERROR_EOF;
            // A short read is fine: position moves by what arrived, and the library asks again for
            // the rest.
            self->position += std::size_t(got);
            return int(got);
        }
        self->position += n;
        return int(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Reader*>(opaque);
        // A question about the size, not a move: position must stay as it is.
        if (whence & AVSEEK_SIZE)
            return std::int64_t(self->size);
        std::int64_t base = 0;
        // AVSEEK_FORCE is only a hint that may be combined with the origin, so it is masked off
        // before comparing.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = std::int64_t(self->position);
            break;
        case SEEK_END:
            base = std::int64_t(self->size);
            break;
        default:
            return AVERROR(EINVAL);
        }
        const std::int64_t target = base + offset;
        // Seeking exactly to the end is allowed, and the next read reports the end. A refused seek
        // leaves position untouched.
        if (target < 0 || target > std::int64_t(self->size))
            return AVERROR(EINVAL);
        self->position = std::size_t(target);
        return target;
    }
};

std::string describeError(int code)
{
    // The libraries' own words for this one speak to their developers.
    if (code == AVERROR_PATCHWELCOME)
        return "not implemented";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

// The thread's messages being kept, under a key of the threads library rather than in a thread_local:
// this module is loaded at run time, and a loaded library's own thread storage is what the leak
// checker cannot walk at exit.
pthread_key_t libraryMessagesKey()
{
    // The key is made once, on first use. It has no destructor function because the
    // LibraryMessages objects it points to belong to their own scopes.
    static const pthread_key_t s_key = [] {
        pthread_key_t key {};
        pthread_key_create(&key, nullptr);
        return key;
    }();
    return s_key;
}

LibraryMessages* threadLibraryMessages()
{
    return static_cast<LibraryMessages*>(pthread_getspecific(libraryMessagesKey()));
}

// A message kept is cut here: it is for a person to read.
constexpr std::size_t kLongestLibraryMessages = 1000;

// Called by the libraries on whichever thread logs. The level is filtered here because libavutil
// applies its log level only in its default callback. Messages from a thread without a
// LibraryMessages object are dropped, including those from a decoder's worker threads.
void keepLibraryErrors(void* object, int level, const char* format, va_list arguments)
{
    LibraryMessages* messages = level <= AV_LOG_ERROR ? threadLibraryMessages() : nullptr;
    if (!messages)
        return;
    char line[512];
    // Zero leaves out the prefix naming the library object, so only the message text is kept.
    int printPrefix = 0;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    messages->add(line);
}

} // namespace

// The object already listening on this thread is remembered before this one takes its place, so
// scopes can nest and only the innermost hears messages. Each must be destroyed on the thread that
// made it, in reverse order.
LibraryMessages::LibraryMessages()
    : m_outer(threadLibraryMessages())
{
    MovieInput::quietLibraries();
    pthread_setspecific(libraryMessagesKey(), this);
}

LibraryMessages::~LibraryMessages() { pthread_setspecific(libraryMessagesKey(), m_outer); }

// Trims the line end and full stop so that messages join neatly as "first; second". With 990
// characters held, only 10 more are taken from the next message; from 1000 on, messages are
// ignored.
void LibraryMessages::add(const std::string& message)
{
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    if (line.empty() || m_text.size() >= kLongestLibraryMessages)
        return;
    m_text += (m_text.empty() ? "" : "; ") + line.substr(0, kLongestLibraryMessages - m_text.size());
}

// Both settings are global to the process, so they are made once, however many inputs and threads
// get here.
void MovieInput::quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(&keepLibraryErrors);
    });
}

MovieInput::MovieInput(const std::filesystem::path& path)
{
    // Opened without waiting and kept only as a regular file (a named pipe would hold the caller),
    // then read from that descriptor, whatever takes its name meanwhile.
    const foundation::RegularFile file = foundation::openRegularFile(path);
    // An error of 0 means that the path could be opened but is not a regular file, so there is no
    // system message to quote.
    if (!file)
        throw MovieError(MovieError::Kind::kUnreadable,
            "The movie \"" + path.string()
                + "\" cannot be read: " + (file.error != 0 ? std::strerror(file.error) : "it is not a file"));
    // From here the reader owns the descriptor: if open() throws, destroying the m_reader member
    // still closes it.
    m_reader.reset(new Reader { nullptr, std::size_t(file.size), 0, file.descriptor });
    // The name only helps to guess the format; it is never opened. The "file:" prefix keeps a name
    // with a colon from being taken for another protocol.
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    open(url.c_str(), path.string());
}

// The bytes are not copied; the caller must keep them in place for as long as this input exists.
MovieInput::MovieInput(const std::uint8_t* data, std::size_t size)
    : m_reader(new Reader { data, size })
{
    open(nullptr, "movie in memory");
}

// The destructor does not run when a constructor throws, so every failure path here must release
// the contexts itself.
void MovieInput::open(const char* url, const std::string& name)
{
    quietLibraries();
    m_context = avformat_alloc_context();
    if (!m_context)
        throw std::bad_alloc();
    if (m_reader) {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferSize));
        AVIOContext* io = buffer
            ? avio_alloc_context(buffer, kReadBufferSize, 0, m_reader.get(), &Reader::read, nullptr, &Reader::seek)
            : nullptr;
        if (!io) {
            // The I/O context never came to be, so the buffer is still ours to free; av_free
            // accepts null if the buffer was what failed.
            av_free(buffer);
            avformat_free_context(m_context);
            m_context = nullptr;
            throw std::bad_alloc();
        }
        m_io = io;
        m_context->pb = io;
        // Tells libavformat that the I/O context is not its own, so closing the input leaves it
        // for close() to free.
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    m_context->probesize = kProbeSize;
    m_context->max_analyze_duration = kAnalyzeMicroseconds;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    // References to media in other files are not followed: the output is always self-contained.
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    const int opened = avformat_open_input(&m_context, url, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input freed the context, but not our reader.
        m_context = nullptr;
        close();
        throw MovieError(opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) ? MovieError::Kind::kUnreadable
                                                                                : MovieError::Kind::kDamaged,
            "\"" + name + "\" is not a movie that can be read (" + describeError(opened) + ")");
    }
    const int found = avformat_find_stream_info(m_context, nullptr);
    // Unlike a failed open, this leaves the format context alive, so close() has both contexts to
    // free.
    if (found < 0) {
        close();
        throw MovieError(
            MovieError::Kind::kDamaged, "The movie \"" + name + "\" is damaged (" + describeError(found) + ")");
    }
}

MovieInput::~MovieInput() { close(); }

void MovieInput::close() noexcept
{
    if (m_context)
        avformat_close_input(&m_context);
    if (m_io) {
        // The buffer is freed through the context because libavformat may have replaced the one
        // first allocated, and avio_context_free does not free it.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

MovieInfo MovieInput::info() const
{
    MovieInfo info;
    info.formatName = m_context->iformat && m_context->iformat->name ? m_context->iformat->name : "";
    info.kind = kindOf(m_context->iformat ? m_context->iformat->name : nullptr);
    if (m_context->duration != AV_NOPTS_VALUE && m_context->duration > 0)
        info.durationSeconds = double(m_context->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVStream* stream = m_context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        const double streamSeconds = secondsOf(stream->duration, stream->time_base);
        // The first real video stream wins; cover art stored as a video stream is passed over, so
        // a song with only a cover has no video.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !info.hasVideo
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            info.hasVideo = true;
            info.videoStreamIndex = int(i);
            info.width = codec->width;
            info.height = codec->height;
            // The average rate is preferred; r_frame_rate, the library's guess, serves when no
            // average is known.
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                info.frameRate = av_q2d(rate);
            // True for 30000/1001 (about 29.97) and 60000/1001 (about 59.94), but not for
            // 24000/1001.
            info.dropFrame = rate.den == 1001 && (rate.num == 30000 || rate.num == 60000);
            info.videoCodecName = avcodec_get_name(codec->codec_id);
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            SoundTrackInfo sound;
            sound.streamIndex = int(i);
            sound.sampleRate = codec->sample_rate;
            sound.channels = codec->ch_layout.nb_channels;
            sound.codecName = avcodec_get_name(codec->codec_id);
            // The fallback is the longest duration known so far: the container's, or that of an
            // earlier stream if longer.
            sound.durationSeconds = streamSeconds > 0.0 ? streamSeconds : info.durationSeconds;
            info.soundTracks.push_back(sound);
        }
        // The movie lasts as long as its longest stream: a container time of 10 s with a 12 s
        // stream gives 12.
        info.durationSeconds = std::max(info.durationSeconds, streamSeconds);
    }
    if (!std::isfinite(info.durationSeconds))
        info.durationSeconds = 0.0;
    return info;
}

} // namespace movie
