/*
 * Decodes the first sound track of a movie to interleaved float samples, at the rate and channel
 * count the caller asks for. The constructor picks the track and notes its own rate and channels,
 * which decode() falls back on. decode() then pulls frames from the stream decoder, passes them
 * through an FFmpeg resampler and hands each converted block to the sink. Failures, and a sink
 * that returns false, end the run with a MovieError.
 */
#include "Movie/Codecs/SoundTrackDecoder.h"

#include <string>
#include <vector>

#include "Foundation/ScopeGuard.h"
#include "Movie/Codecs/MovieInput.h"
#include "Movie/Codecs/StreamDecoder.h"
#include "Movie/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace movie {

SoundTrackDecoder::SoundTrackDecoder(const std::filesystem::path& path)
    : m_input(std::make_unique<MovieInput>(path))
{
    const MovieInfo info = m_input->info();
    if (info.soundTracks.empty())
        throw MovieError(MovieError::Kind::kUnsupported, "The movie \"" + path.string() + "\" has no sound");
    // A reference into the local info, so info must outlive its uses here.
    const SoundTrackInfo& sound = info.soundTracks.front();
    m_decoder = std::make_unique<StreamDecoder>(*m_input, sound.streamIndex);
    m_sampleRate = sound.sampleRate;
    m_channels = sound.channels;
    if (m_sampleRate <= 0.0 || m_channels <= 0)
        throw MovieError(MovieError::Kind::kDamaged, "The movie's sound has no sample rate or channels");
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
SoundTrackDecoder::~SoundTrackDecoder() = default;

std::uint64_t SoundTrackDecoder::decode(double rate, int channels, const Sink& sink)
{
    // Zero or less keeps the track's own value; a fraction is cut off, so 44100.7 becomes 44100.
    const int outRate = int(rate > 0.0 ? rate : m_sampleRate);
    const int outChannels = channels > 0 ? channels : m_channels;
    AVCodecContext* codec = m_decoder->context();
    AVChannelLayout inLayout {}, outLayout {};
    // An unspecified order gives only a channel count, so the usual layout for it is assumed: 2
    // becomes stereo.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &codec->ch_layout);
    av_channel_layout_default(&outLayout, outChannels);

    SwrContext* resampler = nullptr;
    int status = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout, codec->sample_fmt,
        codec->sample_rate > 0 ? codec->sample_rate : int(m_sampleRate), 0, nullptr);
    if (status >= 0)
        status = swr_init(resampler);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    AVFrame* frame = av_frame_alloc();
    std::vector<float> buffer;
    std::uint64_t total = 0;
    // Both calls accept null, so this also serves a setup that failed halfway.
    auto cleanUp = [&] {
        swr_free(&resampler);
        av_frame_free(&frame);
    };
    if (status < 0 || !frame) {
        cleanUp();
        throw MovieError(
            MovieError::Kind::kUnsupported, "The movie's sound cannot be converted (" + describeError(status) + ")");
    }
    auto hand = [&](const std::uint8_t** input, int inputFrames) {
        // An upper bound in frames per channel, counting what the resampler already holds; 1024
        // frames of stereo need 2048 floats.
        const int room = swr_get_out_samples(resampler, inputFrames);
        if (room <= 0)
            return;
        buffer.resize(std::size_t(room) * outChannels);
        auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
        const int made = swr_convert(resampler, &out, room, input, inputFrames);
        if (made < 0)
            throw MovieError(MovieError::Kind::kDamaged, "The movie's sound cannot be converted");
        if (made > 0) {
            total += std::uint64_t(made);
            if (!sink(buffer.data(), std::size_t(made)))
                throw MovieError(MovieError::Kind::kCancelled, "Decoding the movie's sound was cancelled");
        }
    };
    // Declared after the failure branch, which frees for itself; from here a throw from hand() or
    // the sink also releases both.
    const foundation::ScopeExit cleanUpAtEnd(cleanUp);
    while (m_decoder->nextFrame(frame)) {
        // A decoder may change its layout mid-stream; the resampler was set up for the first.
        if (frame->ch_layout.nb_channels == codec->ch_layout.nb_channels && frame->format == codec->sample_fmt)
            hand(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
    }
    // Null input drains the resampler; without it the end of the sound could be lost.
    hand(nullptr, 0); // what the resampler still holds
    return total;
}

} // namespace movie
