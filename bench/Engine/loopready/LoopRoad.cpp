#include "LoopRoad.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Audio/RealtimeThreadMark.h"
#include "Engine/CFeeder.h"
#include "Engine/Stretch/CStretchFeeder.h"
#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/IO/IFile.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"

namespace loopready {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The nearest 16-bit sample, halves away from zero, clamped; NaN is 0.
std::int16_t toShort(float sample)
{
    const float scaled = std::min(std::max(sample * 32768.0f, -32768.0f), 32767.0f);
    return std::int16_t(std::int32_t(scaled + std::copysign(0.5f, scaled)));
}

#if defined(__x86_64__)
// toShort on four samples at a time, kept in 32 bits. The minimum and maximum take their operands in the order
// that lets NaN through, as the scalar comparisons do; its conversion's 0x80000000 keeps 0 in its low half.
__m128i toShorts(__m128 samples)
{
    const __m128 scaled = _mm_min_ps(
        _mm_set1_ps(32767.0f), _mm_max_ps(_mm_set1_ps(-32768.0f), _mm_mul_ps(samples, _mm_set1_ps(32768.0f))));
    const __m128 half = _mm_or_ps(_mm_and_ps(scaled, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(scaled, half));
    return _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
}

// The same on eight samples at a time.
__attribute__((target("avx2"))) __m256i toShorts(__m256 samples)
{
    const __m256 scaled = _mm256_min_ps(_mm256_set1_ps(32767.0f),
        _mm256_max_ps(_mm256_set1_ps(-32768.0f), _mm256_mul_ps(samples, _mm256_set1_ps(32768.0f))));
    const __m256 half = _mm256_or_ps(_mm256_and_ps(scaled, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    const __m256i whole = _mm256_cvttps_epi32(_mm256_add_ps(scaled, half));
    return _mm256_srai_epi32(_mm256_slli_epi32(whole, 16), 16);
}

// Eight frames at a time; the frames it left over. Unpacking and packing work within each half of the
// registers, which keeps the frames in order.
__attribute__((target("avx2"))) std::size_t interleaveShortsAVX2(
    const float* left, const float* right, std::size_t frames, std::int16_t* out)
{
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m256i l = toShorts(_mm256_loadu_ps(left + i));
        const __m256i r = toShorts(_mm256_loadu_ps(right + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
            _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r)));
    }
    return i;
}

// The same on sixteen samples at a time.
__attribute__((target("avx512f,avx512bw"))) __m512i toShorts(__m512 samples)
{
    const __m512 scaled = _mm512_min_ps(_mm512_set1_ps(32767.0f),
        _mm512_max_ps(_mm512_set1_ps(-32768.0f), _mm512_mul_ps(samples, _mm512_set1_ps(32768.0f))));
    const __m512i sign = _mm512_and_si512(_mm512_castps_si512(scaled), _mm512_set1_epi32(std::int32_t(0x80000000u)));
    const __m512 half = _mm512_castsi512_ps(_mm512_or_si512(sign, _mm512_castps_si512(_mm512_set1_ps(0.5f))));
    const __m512i whole = _mm512_cvttps_epi32(_mm512_add_ps(scaled, half));
    return _mm512_srai_epi32(_mm512_slli_epi32(whole, 16), 16);
}

// Sixteen frames at a time, as the eight-frame loop below does them; the frames it left over.
__attribute__((target("avx512f,avx512bw"))) std::size_t interleaveShortsAVX512(
    const float* left, const float* right, std::size_t frames, std::int16_t* out)
{
    std::size_t i = 0;
    for (; i + 16 <= frames; i += 16) {
        const __m512i l = toShorts(_mm512_loadu_ps(left + i));
        const __m512i r = toShorts(_mm512_loadu_ps(right + i));
        _mm512_storeu_si512(out + 2 * i, _mm512_packs_epi32(_mm512_unpacklo_epi32(l, r), _mm512_unpackhi_epi32(l, r)));
    }
    return i;
}

bool processorHasAVX2()
{
    __builtin_cpu_init(); // may run before the runtime's own initialisation, from a constructor
    return __builtin_cpu_supports("avx2");
}

bool processorHasAVX512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

const bool kHasAVX2 = processorHasAVX2();
const bool kHasAVX512 = processorHasAVX512();
#endif

// A block of the two channels as interleaved 16-bit samples, least significant byte first. GCC at -O2 keeps
// the scalar loop scalar, so x86 has it written out in vector registers.
void interleaveShorts(const float* left, const float* right, std::size_t frames, std::int16_t* out)
{
    std::size_t i = 0;
#if defined(__x86_64__)
    if (kHasAVX512)
        i = interleaveShortsAVX512(left, right, frames, out);
    if (kHasAVX2)
        i += interleaveShortsAVX2(left + i, right + i, frames - i, out + 2 * i);
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = toShorts(_mm_loadu_ps(left + i));
        const __m128i r = toShorts(_mm_loadu_ps(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
            _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = toShort(left[i]);
        out[2 * i + 1] = toShort(right[i]);
    }
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < 2 * frames; ++i)
            out[i] = std::int16_t(std::uint16_t((std::uint16_t(out[i]) >> 8) | (std::uint16_t(out[i]) << 8)));
}

} // namespace

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Road::Road()
{
    // No device plays: the road renders its buffers itself.
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
    m_engine = new loop::CEngine();
    m_engine->setTempoChange(kPlayTempo);
    m_track = loop::CEngineTrackRef(
        dynamic_cast<loop::CEngineTrack*>(m_engine->newTrack(loop::CAudioSectionRef()).getPtr()));
    if (!m_track)
        throw std::runtime_error("the engine made no track");
}

Road::~Road()
{
    release();
    if (m_track)
        m_engine->deleteTrack(loop::IEngineTrackRef(m_track.getPtr()));
}

RoadTimes Road::select(const std::filesystem::path& path)
{
    release();
    RoadTimes times;
    const double cpu = threadCpuSeconds();
    const auto start = Clock::now();

    // The file list's read of the file.
    m_source = MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(path), true);
    if (!m_source)
        throw std::runtime_error("the media manager read nothing from " + path.string());
    times.read = secondsSince(start);

    // A loop without tags has its beats estimated and its transients found, as its tagger does.
    auto step = Clock::now();
    const loop::IFileParserRef parser = m_source->sourceRef()->getFile()->getFileParserRef();
    std::vector<loop::IFileParser::TransientStruct> transients;
    double beats = m_source->lengthInBeats();
    if (!parser->getTransients(transients) || transients.empty()) {
        parser->setNumberOfBeats(std::uint32_t(std::max(1.0, std::round(beats))));
        parser->deriveTransients();
        times.detect = secondsSince(step);
    }

    // The preview's section: the loop, looping and stretched, over its beats.
    step = Clock::now();
    m_section = new loop::CAudioSection(m_source->sourceRef(), 0.0, beats);
    m_section->setMode(loop::CAudioSection::kModeLoop);
    m_track->newAudioSection(m_section);
    times.feeder = secondsSince(step);

    step = Clock::now();
    m_time = 0.0;
    m_track->cueAudioSectionAtBeat(m_section, 0.0, 0.0, 0.0, false, 1.0, 1.0);
    render(m_firstLeft, m_firstRight, kBlock);
    times.firstBuffer = secondsSince(step);
    times.wall = secondsSince(start);
    times.cpu = threadCpuSeconds() - cpu;

    times.stretched = dynamic_cast<loop::CStretchFeeder*>(m_track->getFeederSwitchData()->m_currentFeeder.getPtr());
    for (unsigned long i = 0; i < kBlock; ++i)
        times.peak = std::max({ times.peak, std::fabs(m_firstLeft[i]), std::fabs(m_firstRight[i]) });
    return times;
}

void Road::render(float* left, float* right, unsigned long frames)
{
    RealtimeThreadMark renderThread;
    float* channels[] = { left, right };
    const OSStatus status = loop::CFeeder::feederAudioSupplierHelper(
        m_track->getFeederSwitchData(), m_time, 2, UInt32(frames), channels, nullptr);
    if (status != 0)
        std::fill(left, left + frames, 0.0f), std::fill(right, right + frames, 0.0f);
    m_time += double(frames);
}

std::uint64_t Road::stretchedFrames() const
{
    const double beats = m_section ? m_section->getDuration() : 0.0;
    return std::uint64_t(std::llround(beats * 60.0 / kPlayTempo * kRate));
}

void Road::release()
{
    if (m_section) {
        m_track->cueAudioSectionAtBeat(loop::CAudioSectionRef(), 0.0, 0.0, 0.0, false, 1.0, 1.0);
        float left[kBlock], right[kBlock];
        m_time = 0.0;
        render(left, right, kBlock);
        m_track->forgetAudioSection(m_section);
        m_section = nullptr;
    }
    if (m_source) {
        MediaManager::sharedMediaManager()->remove(m_source.get(), false);
        m_source = nullptr;
    }
}

void Road::renderPass(std::vector<float>& left, std::vector<float>& right)
{
    const std::uint64_t frames = stretchedFrames();
    left.resize(frames);
    right.resize(frames);
    for (std::uint64_t done = 0; done < frames;) {
        const auto n = std::size_t(std::min<std::uint64_t>(kBlock, frames - done));
        if (done == 0) {
            std::copy_n(m_firstLeft, n, left.data());
            std::copy_n(m_firstRight, n, right.data());
        } else {
            render(left.data() + done, right.data() + done, n);
        }
        done += n;
    }
}

std::string writeStretched(Road& road, const std::filesystem::path& output)
{
    try {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(output.c_str(), "wb"), std::fclose);
        if (!file)
            return "cannot write " + output.string();
        // The header and the blocks are put into one piece of memory that goes to the file whole, with no copy
        // through the stream's own buffer; small enough to stay in the processor's cache. Every write but the
        // last fills the piece and starts where a piece of the file starts, the header being the start of the
        // first: the system then keeps the file in pieces of that size rather than in small pages, which costs
        // it much less to write, and to throw away when the file is replaced.
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        constexpr std::size_t kWriteBytes = 256 << 10;
        const std::unique_ptr<std::int16_t[]> memory(new std::int16_t[kWriteBytes / 2]);
        std::int16_t* const samples = memory.get();
        const auto piece = reinterpret_cast<unsigned char*>(samples);
        const std::uint64_t frames = road.stretchedFrames();
        const std::uint64_t bytes = frames * 4;
        // The file's blocks are taken at once, as the system does where it can: then it need not set each
        // aside as it is written, nor start writing the file out when it is closed, having replaced another.
        ::fallocate(::fileno(file.get()), 0, 0, off_t(44 + bytes));
        std::size_t held = 0;
        const auto put = [&](const char* text) {
            std::memcpy(piece + held, text, 4);
            held += 4;
        };
        const auto putLE = [&](std::uint64_t value, int count) {
            for (int i = 0; i < count; ++i)
                piece[held++] = std::uint8_t((value >> (8 * i)) & 0xFF);
        };
        put("RIFF");
        putLE(36 + bytes, 4);
        put("WAVE");
        put("fmt ");
        putLE(16, 4);
        putLE(1, 2);
        putLE(2, 2);
        putLE(std::uint64_t(kRate), 4);
        putLE(std::uint64_t(kRate) * 4, 4);
        putLE(4, 2);
        putLE(16, 2);
        put("data");
        putLE(bytes, 4);
        static_assert((kWriteBytes - 44) % 4 == 0, "whole frames follow the header in the first piece");
        float left[kBlock], right[kBlock];
        for (std::uint64_t done = 0; done < frames;) {
            const auto n = std::size_t(std::min<std::uint64_t>(kBlock, frames - done));
            // The first block is the one selecting rendered.
            if (done == 0) {
                std::copy_n(road.firstLeft(), n, left);
                std::copy_n(road.firstRight(), n, right);
            } else {
                road.render(left, right, n);
            }
            for (std::size_t at = 0; at < n;) {
                const std::size_t count = std::min((kWriteBytes - held) / 4, n - at);
                interleaveShorts(left + at, right + at, count, samples + held / 2);
                held += count * 4;
                at += count;
                if (held == kWriteBytes) {
                    if (std::fwrite(piece, 1, held, file.get()) != held)
                        return "cannot write " + output.string();
                    held = 0;
                }
            }
            done += n;
        }
        if (std::fwrite(piece, 1, held, file.get()) != held || std::fclose(file.release()) != 0)
            return "cannot write " + output.string();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

std::string stretchToFile(Road& road, const std::filesystem::path& input, const std::filesystem::path& output)
{
    try {
        if (!road.select(input).stretched)
            return "the loop does not play stretched";
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return writeStretched(road, output);
}

} // namespace loopready
