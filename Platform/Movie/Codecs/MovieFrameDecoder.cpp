/*
 * Answers "which picture is on screen at this time" by decoding forward over a pair of frames: one
 * that has started and one decoded ahead to learn when the first ends. Both stay filled between
 * calls, so small forward steps need little or no decoding, while a step back or a long jump seeks
 * and starts the pair afresh. The chosen frame is then turned into 8-bit RGBA by a conversion that
 * uses no decoder state.
 */
#include "Movie/Codecs/MovieFrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Movie/Codecs/MovieInput.h"
#include "Movie/Codecs/StreamDecoder.h"
#include "Movie/MovieError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace movie {

namespace {

// Decoding on is cheaper than a seek for a time this close ahead.
constexpr double kDecodeOnSeconds = 2.0;

std::uint8_t clampByte(double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

} // namespace

// The destructor does not run when a constructor throws, so the raw frames are freed by hand on
// failure; the input and decoder free themselves.
MovieFrameDecoder::MovieFrameDecoder(const std::filesystem::path& path)
    : m_input(std::make_unique<MovieInput>(path))
{
    const MovieInfo info = m_input->info();
    if (!info.hasVideo)
        throw MovieError(MovieError::Kind::kUnsupported, "The movie \"" + path.string() + "\" has no pictures");
    m_decoder = std::make_unique<StreamDecoder>(*m_input, info.videoStreamIndex);
    if (info.frameRate > 0.0)
        m_frameDuration = 1.0 / info.frameRate;
    m_current = av_frame_alloc();
    m_next = av_frame_alloc();
    if (!m_current || !m_next) {
        av_frame_free(&m_current);
        av_frame_free(&m_next);
        throw std::bad_alloc();
    }
}

MovieFrameDecoder::~MovieFrameDecoder()
{
    av_frame_free(&m_current);
    av_frame_free(&m_next);
}

double MovieFrameDecoder::frameTime(const AVFrame* frame) const
{
    return m_decoder->secondsOf(frame->best_effort_timestamp);
}

MovieFrame MovieFrameDecoder::frameAt(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    // The frame on screen is the last one starting at or before the time; a little slack
    // lets a time that lands on a frame's start (rounded through time bases) show that frame.
    const double target = seconds + std::min(0.001, m_frameDuration * 0.01);
    // With the current frame at 4.0 s, a request for 5.5 decodes on, while 6.5 (too far) and 3.9
    // (already passed) seek.
    const bool decodeOn
        = m_haveCurrent && frameTime(m_current) <= target && target - frameTime(m_current) < kDecodeOnSeconds;
    if (!decodeOn) {
        m_decoder->seek(m_decoder->timestampOf(seconds));
        m_haveCurrent = false;
        m_haveNext = false;
        m_atEnd = false;
    }
    // At 25 frames a second a request for 0.05 gives a target of 0.0504: the frames at 0.00 and
    // 0.04 become current in turn, and the one at 0.08 stays in m_next for a later call.
    for (;;) {
        if (!m_haveNext) {
            // Past the last picture the current frame stays on screen; m_atEnd stops further
            // decoding until a seek clears it.
            if (m_atEnd || !m_decoder->nextFrame(m_next)) {
                m_atEnd = true;
                break;
            }
            m_haveNext = true;
        }
        // The next frame starts after the time: the current one is on screen then.
        if (m_haveCurrent && frameTime(m_next) > target)
            break;
        // Without a current frame the next one is taken even if it starts after the target, so a
        // late first picture still shows. The swap hands the old frame over for reuse.
        std::swap(m_current, m_next);
        m_haveCurrent = true;
        m_haveNext = false;
    }
    if (!m_haveCurrent)
        throw MovieError(MovieError::Kind::kDamaged, "The movie has no picture to show at this time");
    return convert(m_current, frameTime(m_current));
}

MovieFrame MovieFrameDecoder::convert(const AVFrame* frame, double time)
{
    MovieFrame out;
    out.width = frame->width;
    out.height = frame->height;
    out.time = time;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // The loops below need samples they can read from memory, which hardware surfaces do not
    // offer.
    if (!desc || frame->width <= 0 || frame->height <= 0
        || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        throw MovieError(MovieError::Kind::kUnsupported, "The movie's pictures are in a form that cannot be shown");
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool palette = (desc->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    const bool full = frame->color_range == AVCOL_RANGE_JPEG || rgb;
    const bool hd = frame->colorspace == AVCOL_SPC_BT709;
    // Luma weights of the two matrices pictures use.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    // A fourth component (alpha) is left out; the output is opaque.
    const int components = std::min<int>(desc->nb_components, 3);
    std::vector<std::uint32_t> line[3];
    for (int c = 0; c < 3; ++c)
        line[c].resize(std::size_t(out.width) + 1);
    for (int y = 0; y < out.height; ++y) {
        double scale[3] = { 1.0, 1.0, 1.0 };
        for (int c = 0; c < components; ++c) {
            const AVComponentDescriptor& comp = desc->comp[c];
            const bool chroma = !rgb && !palette && (c == 1 || c == 2);
            // With chroma halved both ways, row 5 uses chroma row 2, and a width of 5 has 3 chroma
            // samples, hence the rounding up.
            const int cy = chroma ? (y >> desc->log2_chroma_h) : y;
            const int width = chroma ? AV_CEIL_RSHIFT(out.width, desc->log2_chroma_w) : out.width;
            av_read_image_line2(line[c].data(), const_cast<const std::uint8_t**>(frame->data), frame->linesize, desc, 0,
                cy, c, width, 0, 4);
            // Brings each depth to 0..255: a 10-bit 1023 times 255/1023 gives 255. Palette indices
            // must stay unscaled.
            scale[c] = palette ? 1.0 : 255.0 / double((1u << comp.depth) - 1);
        }
        std::uint8_t* row = out.rgba.data() + std::size_t(y) * out.width * 4;
        for (int x = 0; x < out.width; ++x) {
            double r, g, b;
            if (palette) {
                const std::uint32_t index = line[0][std::size_t(x)] & 0xFF;
                const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(frame->data[1])[index];
                r = (argb >> 16) & 0xFF;
                g = (argb >> 8) & 0xFF;
                b = argb & 0xFF;
            } else if (rgb) {
                r = line[0][std::size_t(x)] * scale[0];
                g = line[1][std::size_t(x)] * scale[1];
                b = line[2][std::size_t(x)] * scale[2];
            } else {
                double luma = line[0][std::size_t(x)] * scale[0];
                // Neutral chroma, so grey pictures come out with r = g = b = luma.
                double cb = 128.0, cr = 128.0;
                if (components >= 3) {
                    const std::size_t cx = std::size_t(x >> desc->log2_chroma_w);
                    cb = line[1][cx] * scale[1];
                    cr = line[2][cx] * scale[2];
                }
                if (!full) {
                    // Limited range is stretched to full: luma 16 becomes 0 and 235 becomes 255.
                    luma = (luma - 16.0) * 255.0 / 219.0;
                    cb = (cb - 128.0) * 255.0 / 224.0 + 128.0;
                    cr = (cr - 128.0) * 255.0 / 224.0 + 128.0;
                }
                r = luma + 2.0 * (1.0 - kr) * (cr - 128.0);
                b = luma + 2.0 * (1.0 - kb) * (cb - 128.0);
                // Solves luma = kr*r + kg*g + kb*b for green, so it needs r and b before they are
                // clamped.
                g = (luma - kr * r - kb * b) / kg;
            }
            row[x * 4 + 0] = clampByte(r);
            row[x * 4 + 1] = clampByte(g);
            row[x * 4 + 2] = clampByte(b);
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

} // namespace movie
