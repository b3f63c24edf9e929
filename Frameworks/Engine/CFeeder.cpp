/*
 * Turns a loop file's samples into the float buffers a track plays. A feeder follows the rate of
 * its track's engine, then reloadFromAudioSource or setTrackInputSampleRate sets the file up to
 * deliver a given rate. From then on audioSupplier works block by block: it derives the position
 * from the sample time, applies a due tempo change and hands interleaved sample ranges to
 * readSamplesIntoFloatBuffer, which takes them from memory, or through a window in manual pull
 * mode. doFadeInsAndOuts is a separate step on a filled buffer. The tempo anchors live in the
 * track's tempo state, not in the feeder.
 */
#include "Engine/CFeeder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/EngineExports.h"
#include "Engine/STrackTempoState.h"
#include "Engine/Stretch/StretchSampleMath.h"
#include "Engine/Stretch/StretchVectorKernels.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/HostTime.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CResidentMemory.h"

namespace loop {

namespace {

// Maps -32768 to exactly -1.0 and 32767 to just below 1.0.
constexpr float kInt16Scale = 3.0517578125e-05f; // 1/32768
constexpr double kFadeSeconds = 0.005;
constexpr double kDiskOverloadInterval = 0.5;
constexpr std::uint32_t kFormatTwos = 0x74776F73; // 'twos'
constexpr double kLargestFrame = 4503599627370496.0; // 2^52
// Frames read from the file at once when rendering offline streams: small enough to stay in the cache.
constexpr std::uint64_t kStreamWindowFrames = 16384;

// Rounds to the nearest integer. Beyond 2^52 frames (a century of audio) a value is not a sample
// time but damage: it becomes 0, so that sums of a few positions never overflow.
std::int64_t nearestFrame(double value)
{
    // NaN and infinity are caught here too, since llround has no defined result for them.
    if (!std::isfinite(value) || std::fabs(value) > kLargestFrame)
        return 0;
    return std::llround(value);
}

// Has no general body, so a sample type other than the two below fails at link time instead of
// being converted wrongly.
template <class Sample> float toFloat(Sample sample);
template <> float toFloat<std::int16_t>(std::int16_t sample) { return float(sample) * kInt16Scale; }
template <> float toFloat<float>(float sample) { return sample; }

// Stereo into stereo, the usual case: one pass over the frames, which the compiler vectorises.
template <class Sample>
[[gnu::always_inline]] inline void splitStereo(
    const Sample* source, std::uint64_t frames, float* __restrict left, float* __restrict right)
{
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        left[frame] = toFloat<Sample>(source[2 * frame]);
        right[frame] = toFloat<Sample>(source[2 * frame + 1]);
    }
}

#if defined(__x86_64__)
// The same loop in wider registers: the conversion is exact, so both give the same values.
template <class Sample>
__attribute__((target("avx2"))) void splitStereoAVX2(
    const Sample* source, std::uint64_t frames, float* __restrict left, float* __restrict right)
{
    // The loop has to be inlined here to be built for this function's target; a plain call would
    // run the narrower code.
    splitStereo(source, frames, left, right);
}

// Asked once and kept, so the render path only tests a flag. Running the AVX2 loop on a processor
// without it would stop on an illegal instruction.
const bool kHasAVX2 = stretchKernelPathSupported(StretchKernelPath::AVX2);
#endif

// Whole frames from a frame boundary: the common case, kept free of divisions per sample.
template <class Sample>
void deinterleaveFrames(const Sample* source, std::uint64_t frames, std::uint32_t fileChannels, unsigned long channels,
    float** buffers, std::uint64_t firstFrame)
{
    if (fileChannels == 2 && channels == 2) {
#if defined(__x86_64__)
        if (kHasAVX2) {
            splitStereoAVX2(source, frames, buffers[0] + firstFrame, buffers[1] + firstFrame);
            return;
        }
#endif
        splitStereo(source, frames, buffers[0] + firstFrame, buffers[1] + firstFrame);
        return;
    }
    for (unsigned long channel = 0; channel < channels; ++channel) {
        // An output channel beyond the file's last one repeats that last one: a mono file fills
        // both sides of a stereo buffer from channel 0. Surplus file channels are dropped.
        // fileChannels must be at least 1, or the subtraction wraps.
        const std::uint32_t sourceChannel = std::min<std::uint32_t>(channel, fileChannels - 1);
        float* out = buffers[channel] + firstFrame;
        const Sample* in = source + sourceChannel;
        for (std::uint64_t frame = 0; frame < frames; ++frame)
            out[frame] = toFloat<Sample>(in[frame * fileChannels]);
    }
}

// Any run of interleaved samples, such as one that ends inside a frame.
template <class Sample>
void deinterleaveSamples(const Sample* source, std::uint64_t count, std::uint32_t fileChannels, unsigned long channels,
    float** buffers, std::uint64_t destinationOffset)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t position = destinationOffset + i;
        // Offsets count interleaved samples, not frames: in a stereo file position 5 is frame 2,
        // right channel.
        const std::uint64_t frame = position / fileChannels;
        const std::uint32_t sourceChannel = std::uint32_t(position % fileChannels);
        const float value = toFloat<Sample>(source[i]);
        for (unsigned long channel = 0; channel < channels; ++channel) {
            // The same clamping as in deinterleaveFrames, seen from the source side, so one file
            // sample may go to several output channels.
            if (std::min<std::uint32_t>(channel, fileChannels - 1) == sourceChannel)
                buffers[channel][frame] = value;
        }
    }
}

template <class Sample>
void convertRun(const void* source, std::uint64_t count, std::uint32_t fileChannels, unsigned long channels,
    float** buffers, std::uint64_t destinationOffset)
{
    const auto* samples = static_cast<const Sample*>(source);
    // Both the start and the length must fall on frame boundaries for the fast path. In stereo,
    // offset 512 with 1024 samples becomes 512 frames from frame 256; with 1023 samples the run
    // ends inside a frame and goes sample by sample.
    if (destinationOffset % fileChannels == 0 && count % fileChannels == 0)
        deinterleaveFrames(
            samples, count / fileChannels, fileChannels, channels, buffers, destinationOffset / fileChannels);
    else
        deinterleaveSamples(samples, count, fileChannels, channels, buffers, destinationOffset);
}

} // namespace

std::int32_t CFeeder::m_hasAltiVec = processorHasVectorUnit() ? 1 : 0;

CFeeder::CFeeder(const CAudioSectionRef& section, IEngineTrack* track, int /*unused*/)
    : m_section(section)
{
    if (section)
        m_sections.push_back(section);
    // Must come before the fade length, which depends on the rate found here: 0.005 s at 44100 Hz
    // is 220.5, cut to 220 frames.
    initialiseFromTrack(track);
    m_fadeLength = std::int32_t(m_engineSampleRate * kFadeSeconds);
}

// Copies the source feeder's file references, format and position, so nothing is parsed or
// converted again. Fade ranges, the stream window and the time of the last overload notice are not
// taken over; the copy starts with its own.
CFeeder::CFeeder(const IFeederRef& feeder)
{
    auto* other = dynamic_cast<CFeeder*>(feeder.getPtr());
    // A null reference or a feeder of another kind leaves nothing to copy: the result is a feeder
    // without track, section or file, which supplies silence.
    if (!other) {
        initialiseFromTrack(nullptr);
        m_fadeLength = std::int32_t(m_engineSampleRate * kFadeSeconds);
        return;
    }
    m_section = other->m_section;
    m_sections = other->m_sections;
    m_fileParser = other->m_fileParser;
    m_fileData = other->m_fileData;
    m_format = other->m_format;
    m_numBeats = other->m_numBeats;
    m_looping = other->m_looping;
    m_stretching = other->m_stretching;
    m_readPosition = other->m_readPosition;
    m_length = other->m_length;
    m_cueFrame = other->m_cueFrame;
    m_initialOffset = other->m_initialOffset;
    m_pitchRatio = other->m_pitchRatio;
    m_cueBeat = other->m_cueBeat;
    m_initialOffsetBeats = other->m_initialOffsetBeats;
    m_isPreviewFeeder = other->m_isPreviewFeeder;
    // The same track and engine: the rate, the fade and the speed follow the source feeder.
    m_track = other->m_track;
    m_engineTrack = other->m_engineTrack;
    m_tempoState = other->m_tempoState;
    m_engineSampleRate = other->m_engineSampleRate;
    m_fadeLength = other->m_fadeLength;
    m_speedMultiplier = other->m_speedMultiplier;
    m_clock = other->m_clock;
    m_clockContext = other->m_clockContext;
    m_isMovieTrackFeeder = other->m_isMovieTrackFeeder;
}

CFeeder::~CFeeder() = default;

void CFeeder::initialiseFromTrack(IEngineTrack* track)
{
    m_track = track;
    // Null for a null track or for another implementation of the interface. The feeder then has no
    // engine and no tempo state, and the methods that use them test for that.
    m_engineTrack = dynamic_cast<CEngineTrack*>(track);
    if (m_engineTrack)
        m_tempoState = m_engineTrack->getTempoState();
    // Needs m_engineTrack, through which the engine is found, so it has to follow the cast above.
    followEngineSampleRate();
    // The centre allocates when first used: make that happen here, never on the render thread.
    foundation::DistributedNotificationCenter::defaultCenter();
}

void CFeeder::followEngineSampleRate()
{
    // While the engine pulls manually its tracks take the export rate, so their feeders do too.
    if (CEngine* engine = getOwningEngine()) {
        const double rate = engine->getManualPullMode() ? engine->getExportSampleRate() : engine->getOutputSampleRate();
        // A rate that is zero, negative or not finite is ignored and the former one stays, as
        // lengths and conversions are computed from it.
        if (rate > 0.0 && std::isfinite(rate))
            m_engineSampleRate = rate;
    }
}

CEngine* CFeeder::getOwningEngine() const { return m_engineTrack ? m_engineTrack->getOwningEngine() : nullptr; }

IEngineTrack* CFeeder::getTrack() { return m_track; }

bool CFeeder::getLoopingState() { return m_looping; }

void CFeeder::setLoopingState(bool looping) { m_looping = looping; }

bool CFeeder::getStretchingState() { return m_stretching; }

void CFeeder::setStretchingState(bool /*stretching*/)
{
    // This class plays without stretching, so the call is refused whatever the argument, even for
    // false.
    throw zeltrix::CParamException("CFeeder::setStretchingState called in feeder created without stretching request.");
}

void CFeeder::getBasicDescription(AudioStreamBasicDescription* outFormat)
{
    if (!outFormat)
        return;
    outFormat->mSampleRate = m_format.mSampleRate;
    outFormat->mFormatID = m_format.mFormatID;
    outFormat->mFormatFlags = m_format.mFormatFlags;
    outFormat->mBytesPerPacket = m_format.mBytesPerPacket;
    outFormat->mFramesPerPacket = m_format.mFramesPerPacket;
    outFormat->mBytesPerFrame = m_format.mBytesPerFrame;
    outFormat->mChannelsPerFrame = m_format.mChannelsPerFrame;
    outFormat->mBitsPerChannel = m_format.mBitsPerChannel;
    outFormat->mReserved = 0;
}

// Adds without looking for duplicates; forgetAudioSection removes all equal entries in one call,
// so a section added twice is still gone after it.
void CFeeder::setAdditionalAudioSection(const CAudioSectionRef& section) { m_sections.push_back(section); }

bool CFeeder::refersToAudioSection(const CAudioSectionRef& section)
{
    if (!section)
        return false;
    return std::find(m_sections.begin(), m_sections.end(), section) != m_sections.end();
}

KVAudioSupplierProcPtr CFeeder::getSupplier() { return &CFeeder::feederAudioSupplierHelper; }

void CFeeder::forgetAudioSection(const CAudioSectionRef& section) { std::erase(m_sections, section); }

bool CFeeder::refersToNoAudioSections() { return m_sections.empty(); }

bool CFeeder::refersToAudioSource(IAudioSourceRef source)
{
    // Compares the first section alone, while refersToAudioSection searches them all.
    return !m_sections.empty() && m_sections.front() && m_sections.front()->getAudioSource() == source;
}

void CFeeder::resetAudioState()
{
    if (!m_fileParser)
        return;
    FormatInfo format;
    format.mSampleRate = -1.0;
    // The format is read into a local, so a failed read leaves m_format and m_length as they were.
    // The size test also keeps the division below from dividing by zero.
    if (!m_fileParser->getFormatInfo(format) || format.mBytesPerFrame == 0)
        return;
    m_format = format;
    // Length is counted in frames: 176400 bytes at 4 bytes per frame are 44100 frames.
    m_length = std::int64_t(m_fileParser->getSampleLengthInBytes() / format.mBytesPerFrame);
}

FormatInfo CFeeder::wantedOutputFormat(const FormatInfo& fileFormat, double rate)
{
    // Up to 16 bits become 16-bit integers and anything wider, such as 24 bits, becomes 32-bit
    // floats. The reading code relies on this pairing: it takes more than 16 bits per channel to
    // mean 4-byte floats.
    const bool asIntegers = fileFormat.mBitsPerChannel <= 16;
    // The feeders read the samples in place, so they come in this machine's own byte order.
    return FormatInfo::linearPCM(
        rate, fileFormat.mChannelsPerFrame, asIntegers ? 16 : 32, !asIntegers, kFormatFlagsNativeEndian != 0);
}

// Makes the file data deliver samples at the given rate, then sets m_format and m_length to match.
// It needs m_fileParser and m_fileData to be set, and throws before changing anything when the
// file's format is unusable.
void CFeeder::setUpConversion(double rate)
{
    FormatInfo fileFormat;
    fileFormat.mSampleRate = -1.0;
    if (!m_fileParser->getFormatInfo(fileFormat) || fileFormat.mBytesPerFrame == 0 || fileFormat.mChannelsPerFrame == 0)
        throw zeltrix::CException(zeltrix::CException::kParam, "CFeeder: the loop file has no usable sample format");
    const FormatInfo wanted = wantedOutputFormat(fileFormat, rate);
    const auto fileFrames = m_fileParser->getSampleLengthInBytes() / fileFormat.mBytesPerFrame;

    FormatInfo source;
    FormatInfo delivered;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    // Offline rendering reads the samples in order as it goes: they need not be in memory first.
    CEngine* engine = getOwningEngine();
    const bool streams = engine && engine->getManualPullMode();
    // The read setup takes a 32-bit frame count, so a longer file is capped instead of wrapping to
    // a small number.
    const auto frames = std::uint32_t(std::min<std::uint64_t>(fileFrames, UINT32_MAX));
    // A setup that already delivers the wanted format is kept, which spares a new conversion. In
    // playback it may still lack samples in memory, hence the loadForPlayback branch.
    if (!m_fileData->getReadSetup(source, length, offset, delivered) || delivered.mSampleRate != wanted.mSampleRate
        || delivered.mFormatFlags != wanted.mFormatFlags || delivered.mChannelsPerFrame != wanted.mChannelsPerFrame
        || delivered.mBitsPerChannel != wanted.mBitsPerChannel) {
        if (streams)
            m_fileData->prepareReadSetup(fileFormat, frames, m_fileParser->getSampleOffset(), wanted);
        else
            m_fileData->setReadSetup(fileFormat, frames, 0, m_fileParser->getSampleOffset(), wanted);
    } else if (!streams) {
        loadForPlayback();
    }
    // Samples in the stream window may come from the former format or rate; a count of 0 forces
    // the next offline read to refill it.
    m_streamCount = 0;
    m_fileParser->setSampleRateConversion(rate);

    m_format = wanted;
    // Asked for after the rate has been handed to the parser. The divisor is the file's own bytes
    // per frame, not that of the wanted format: the two differ for packed 24-bit stereo, with 6
    // bytes against 8.
    m_length = std::int64_t(m_fileParser->getSRConvertedSampleLengthInBytes() / fileFormat.mBytesPerFrame);
}

// Brings the feeder in line with its section's file as it is now. The engine rate is refreshed
// first because both the empty format and the conversion below use it.
void CFeeder::reloadFromAudioSource()
{
    followEngineSampleRate();
    if (CEngine* engine = getOwningEngine())
        m_isMovieTrackFeeder = m_track && engine->getMovieTrack().getPtr() == m_track;

    IFileRef file;
    if (m_section && m_section->getAudioSource())
        file = m_section->getAudioSource()->getFile();
    // Without a file the feeder still gets a complete format and 4 beats, so that later
    // calculations have a rate and a channel count. With m_fileData cleared, audioSupplier writes
    // silence.
    if (!file) {
        m_fileParser = {};
        m_fileData = {};
        m_format = FormatInfo::linearPCM(m_engineSampleRate, 2, 16, false, kFormatFlagsNativeEndian != 0);
        m_format.mFormatID = kFormatTwos;
        m_length = m_section ? 0 : 512;
        m_numBeats = 4;
        return;
    }

    m_fileParser = file->getFileParserRef();
    m_fileData = file->getFileDataRef();
    if (!m_fileParser || !m_fileData)
        throw zeltrix::CException(zeltrix::CException::kParam, "CFeeder: the loop file has no parser or data");
    m_fileParser->parse(IFileParser::kBasicTaggingInfo | IFileParser::kTransients | IFileParser::kFormatInfo);
    // The parser's count is unsigned and m_numBeats is signed: capping it first keeps a huge count
    // from turning negative.
    m_numBeats = std::int32_t(std::min<std::uint32_t>(m_fileParser->getNumberOfBeats(), INT32_MAX));
    setUpConversion(m_engineSampleRate);
}

// Converts the first section's file to a rate chosen by the caller, leaving m_engineSampleRate and
// the fade length alone. Missing sections, sources or file parts make it return quietly, where
// reloadFromAudioSource resets or throws. It does not parse the file, so setUpConversion throws if
// the parser has no usable format yet.
void CFeeder::setTrackInputSampleRate(double rate)
{
    if (m_sections.empty() || !m_sections.front() || !m_sections.front()->getAudioSource())
        return;
    IFileRef file = m_sections.front()->getAudioSource()->getFile();
    if (!file || !file->getFileParserRef() || !file->getFileDataRef())
        return;
    m_fileParser = file->getFileParserRef();
    m_fileData = file->getFileDataRef();
    setUpConversion(rate);
}

void CFeeder::takeOverFrom(const CFeeder& /*replaced*/) { }

void CFeeder::loadForPlayback()
{
    FormatInfo source;
    FormatInfo delivered;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    // Sample indices are inclusive, so the last one is count - 1; the test for a count above 0
    // below keeps that from wrapping on an empty file.
    const std::uint64_t count = m_fileData ? m_fileData->getSampleCount() : 0;
    // Setting the same setup up again loads what playback needs of it in memory.
    if (count > 0 && !m_fileData->isLoaded(0, count - 1) && m_fileData->getReadSetup(source, length, offset, delivered))
        m_fileData->setReadSetup(source, length, 0, offset, delivered);
}

void CFeeder::setIsPreviewFeeder(bool isPreview) { m_isPreviewFeeder = isPreview; }

void CFeeder::writeSilence(unsigned long channels, float** buffers, std::uint64_t firstFrame, std::uint64_t frames)
{
    for (unsigned long channel = 0; channel < channels; ++channel)
        std::fill_n(buffers[channel] + firstFrame, frames, 0.0f);
}

// Fills one block of frames starting at sampleTime. When there is audio to read, the position is
// worked out afresh from sampleTime, so a jump in time needs no preparation. Null buffers are
// refused before anything is written.
OSStatus CFeeder::audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers)
{
    if (!buffers)
        return paramErr;
    for (unsigned long channel = 0; channel < channels; ++channel) {
        if (!buffers[channel])
            return paramErr;
    }
    if (!m_fileData) {
        writeSilence(channels, buffers, 0, frames);
        return 0;
    }
    // Must precede the position code below, which takes the position modulo m_length when looping.
    if (m_length <= 0) {
        m_readPosition += std::int64_t(frames);
        writeSilence(channels, buffers, 0, frames);
        return 0;
    }
    // The ranges below end at an inclusive index: an empty block at sample 0 would give a last
    // index of 0 - 1, which wraps to the largest value.
    if (frames == 0)
        return 0;

    std::int64_t recordStart = 0;
    CEngine* engine = getOwningEngine();
    const SRecordPreview preview = m_isPreviewFeeder && engine ? engine->getRecordPreview() : SRecordPreview {};
    const double previewLength = preview.m_enable ? std::trunc(preview.m_length) : 0.0;
    // A record preview without length would divide by zero: it counts as off.
    if (previewLength >= 1.0 && previewLength <= kLargestFrame) {
        const auto length = std::int64_t(previewLength);
        const std::int64_t loopStart = positiveModulo(nearestFrame(std::trunc(preview.m_loopStart)), length);
        recordStart = nearestFrame(std::trunc(preview.m_start));
        // The preview's loop replaces the feeder's own offset, cue, length and looping, so the
        // reading code below handles both cases alike. recordStart stays apart and is added when
        // samples are read.
        m_initialOffset = double(loopStart);
        m_cueFrame = 0;
        m_length = length;
        m_looping = true;
        // With a loop of 1000 frames starting at 250, sample time 100 gives -150, which wraps to
        // 850.
        m_readPosition = positiveModulo(nearestFrame(sampleTime - double(loopStart)), length);
    } else {
        // With the cue at 44100 and an offset of 100, sample time 48000 is frame 4000 of the file;
        // a loop of 3000 frames turns that into 1000. A one-shot is not wrapped, so before its cue
        // the position can be negative.
        const std::int64_t position = nearestFrame(sampleTime) - m_cueFrame + nearestFrame(m_initialOffset);
        m_readPosition = m_looping ? positiveModulo(position, m_length) : position;
    }

    // Moves the track's tempo anchors for this block; the read position above is already fixed and
    // does not depend on them.
    applyPendingTempoChange(sampleTime, frames);

    const std::uint32_t fileChannels = std::max<std::uint32_t>(m_format.mChannelsPerFrame, 1);
    const auto n = std::int64_t(frames);
    // Turns frames into interleaved sample indices with an inclusive end: 4 stereo frames from
    // frame 10 are samples 20 to 27. The destination is counted in samples too.
    auto read = [&](std::int64_t from, std::int64_t count, std::int64_t destinationFrame) {
        const auto first = std::uint64_t(from + recordStart) * fileChannels;
        readSamplesIntoFloatBuffer(first, first + std::uint64_t(count) * fileChannels - 1, channels, buffers,
            std::uint64_t(destinationFrame) * fileChannels);
    };

    // The block lies before the end of the audio, so one read fills it.
    if (m_readPosition + n <= m_length) {
        // A negative position would become a huge index once cast to unsigned. The buffers are
        // silenced even though an error is returned, so they hold no stale samples.
        if (m_readPosition < 0 || m_readPosition + recordStart < 0) {
            writeSilence(channels, buffers, 0, frames);
            return paramErr;
        }
        read(m_readPosition, n, 0);
        m_readPosition += n;
        return 0;
    }

    if (m_looping) {
        // Loops shorter than the block wrap as often as they need.
        std::int64_t done = 0;
        std::int64_t position = m_readPosition;
        while (done < n) {
            // Reads up to the loop's end or the block's, whichever comes first. With a length of
            // 300, position 250 and 512 frames, the runs are 50, 300 and 162, and the next
            // position is 162.
            const std::int64_t count = std::min(n - done, m_length - position);
            read(position, count, done);
            done += count;
            position = (position + count) % m_length;
        }
        m_readPosition = position;
        return 0;
    }

    // A one-shot that reaches its end: with length 1000, position 900 and 512 frames, 100 are read
    // and 412 silenced. Past the end the maximum gives 0 and the whole block is silent.
    const std::int64_t available = std::max<std::int64_t>(m_length - m_readPosition, 0);
    if (available > 0) {
        if (m_readPosition < 0 || m_readPosition + recordStart < 0) {
            writeSilence(channels, buffers, 0, frames);
            return paramErr;
        }
        read(m_readPosition, available, 0);
        // The track is told in the block that runs past the last frame, not in the silent blocks
        // that follow.
        if (m_engineTrack)
            m_engineTrack->oneShotEnding(IFeederRef(this));
    }
    writeSilence(channels, buffers, std::uint64_t(available), std::uint64_t(n - available));
    m_readPosition += n;
    return 0;
}

// The clock must count in host time units, because postsDiskOverload compares its values with a
// converted interval. A null clock selects the system's host time.
void CFeeder::setClock(Clock clock, void* context) noexcept
{
    m_clock = clock;
    m_clockContext = context;
}

// Decides whether an overload may be announced now, and if so records the time. Preview and movie
// track feeders do not announce any.
bool CFeeder::postsDiskOverload()
{
    if (m_isPreviewFeeder || m_isMovieTrackFeeder)
        return false;
    const std::uint64_t now = m_clock ? m_clock(m_clockContext) : foundation::hostTimeNow();
    if (now - m_lastDiskOverloadTime <= foundation::secondsToHostTime(kDiskOverloadInterval))
        return false;
    // Stored only when a notice goes out: refused attempts do not push the next one back, so a
    // lasting overload is still reported about twice a second.
    m_lastDiskOverloadTime = now;
    return true;
}

// Delivers the interleaved samples first to last, both included, as floats from destinationOffset
// on. What cannot be had is silenced, so the whole range in the buffers is written in any case.
void CFeeder::readSamplesIntoFloatBuffer(
    std::uint64_t first, std::uint64_t last, unsigned long channels, float** buffers, std::uint64_t destinationOffset)
{
    if (last < first)
        return;
    const std::uint32_t fileChannels = std::max<std::uint32_t>(m_format.mChannelsPerFrame, 1);
    const std::uint64_t endOffset = destinationOffset + (last - first + 1);
    // Rounds outward to whole frames, because a run can break inside one. In stereo, silence from
    // sample 7 to an end of 10 covers frames 3 and 4, and the left sample already written to frame
    // 3 is cleared too.
    auto silenceFrom = [&](std::uint64_t offset) {
        const std::uint64_t firstFrame = offset / fileChannels;
        const std::uint64_t endFrame = (endOffset + fileChannels - 1) / fileChannels;
        writeSilence(channels, buffers, firstFrame, endFrame - firstFrame);
    };
    if (!m_fileData) {
        silenceFrom(destinationOffset);
        return;
    }

    CEngine* engine = getOwningEngine();
    const bool manualPull = engine && engine->getManualPullMode();
    const bool loaded = m_fileData->isLoaded(first, last);
    // Playback must not wait for the disk: if any sample of the range is absent, the whole range
    // is silenced and none of it is read from the file.
    if (!manualPull && !loaded) {
        if (postsDiskOverload())
            foundation::DistributedNotificationCenter::defaultCenter().postFromRealtime(EngineDiskOverloadNotification);
        silenceFrom(destinationOffset);
        return;
    }
    if (!loaded) {
        // Offline: through the window, refilled from the file whenever the read leaves it.
        const std::uint64_t bytesPerSample = m_format.mBitsPerChannel > 16 ? 4 : 2;
        // For a 16-bit stereo file this makes 32768 samples or 65536 bytes, enough for 32
        // consecutive blocks of 512 frames per file read.
        const std::uint64_t windowSamples = kStreamWindowFrames * fileChannels;
        // The size follows the channel count and sample width, so the window is replaced when a
        // new format changes it; the samples held before are then void.
        if (m_streamWindowBytes != windowSamples * bytesPerSample) {
            // Made once per feeder; every byte is read from the file before it is used.
            m_streamWindowBytes = std::size_t(windowSamples * bytesPerSample);
            m_streamWindow.reset(new std::uint8_t[m_streamWindowBytes]);
            zeltrix::CResidentMemory::populate(m_streamWindow.get(), m_streamWindowBytes);
            m_streamCount = 0;
        }
        std::uint64_t index = first;
        while (index <= last) {
            // Also true for an empty window, as a count of 0 leaves no index inside.
            if (index < m_streamFirst || index >= m_streamFirst + m_streamCount) {
                // Starts the window on a frame boundary even if the read begins in mid-frame.
                m_streamFirst = index - index % fileChannels;
                m_streamCount
                    = m_fileData->readSamples(m_streamFirst, m_streamFirst + windowSamples - 1, m_streamWindow.get());
                // The file gave nothing for this index, as past its end. Leaving the loop here
                // prevents endless refills, and the rest is silenced below.
                if (index >= m_streamFirst + m_streamCount)
                    break;
            }
            // The run stops at the end of the request or of the window, and the next turn refills
            // from there.
            const std::uint64_t runEnd = std::min(last, m_streamFirst + m_streamCount - 1);
            incomingToFloatBuffer(m_streamWindow.get() + (index - m_streamFirst) * bytesPerSample, index,
                runEnd - index + 1, channels, buffers, destinationOffset + (index - first));
            index = runEnd + 1;
        }
        if (index <= last)
            silenceFrom(destinationOffset + (index - first));
        return;
    }

    std::uint64_t index = first;
    while (index <= last) {
        std::uint64_t lastAvailable = 0;
        // The data may come in several pieces: lastAvailable is the last index readable from this
        // pointer, and the loop asks again from the one after it.
        const void* data = m_fileData->getData(index, last, lastAvailable, false);
        // Without a sample at index the loop could not advance, so it ends and the remainder is
        // silenced.
        if (!data || lastAvailable < index)
            break;
        const std::uint64_t runEnd = std::min(lastAvailable, last);
        incomingToFloatBuffer(data, index, runEnd - index + 1, channels, buffers, destinationOffset + (index - first));
        index = runEnd + 1;
    }
    if (index <= last)
        silenceFrom(destinationOffset + (index - first));
}

void CFeeder::incomingToFloatBuffer(const void* source, std::uint64_t /*firstIndex*/, std::uint64_t count,
    unsigned long channels, float** buffers, std::uint64_t destinationOffset)
{
    const std::uint32_t fileChannels = std::max<std::uint32_t>(m_format.mChannelsPerFrame, 1);
    // Relies on wantedOutputFormat, which makes more than 16 bits mean 32-bit floats and leaves
    // 16-bit integers otherwise.
    if (m_format.mBitsPerChannel > 16)
        convertRun<float>(source, count, fileChannels, channels, buffers, destinationOffset);
    else
        convertRun<std::int16_t>(source, count, fileChannels, channels, buffers, destinationOffset);
}

// Both bounds are on the same time axis as the sampleTime given to doFadeInsAndOuts. An end that
// is not after the start means no fade.
void CFeeder::startFadeIn(double start, double end)
{
    m_fadeInStart = start;
    m_fadeInEnd = end;
}

void CFeeder::startFadeOut(double start, double end)
{
    m_fadeOutStart = start;
    m_fadeOutEnd = end;
}

// Counted in frames, not seconds: 220 at 44100 Hz.
double CFeeder::getFadeTime() { return double(m_fadeLength); }

// Scales the block in place, so it must run after the buffers have been filled. Frames outside
// both ranges keep their level: nothing is silenced before a fade-in or after a fade-out. Where
// the ranges overlap, both gains apply.
OSStatus CFeeder::doFadeInsAndOuts(
    double sampleTime, unsigned long channels, unsigned long frames, float** buffers) noexcept
{
    if (channels != 1 && channels != 2)
        return paramErr;
    const double t = sampleTime;
    const double n = double(frames);

    const double inStart = m_fadeInStart;
    const double inEnd = m_fadeInEnd;
    // Skips blocks that the fade does not touch; inEnd > inStart also keeps the gain's divisor
    // above zero.
    if (inEnd > inStart && t + n > inStart && t < inEnd) {
        const auto from = std::int64_t(std::max(0.0, inStart - t));
        const auto to = std::min(std::int64_t(frames), std::int64_t(inEnd - t));
        for (std::int64_t i = from; i < to; ++i) {
            // For a fade from 1000 to 1220 and a block at 900, frames 100 to 319 are scaled, and
            // frame 210 lies at time 1110, half way, with gain 0.5.
            const float gain = float((t + double(i) - inStart) / (inEnd - inStart));
            for (unsigned long channel = 0; channel < channels; ++channel)
                buffers[channel][i] *= gain;
        }
    }

    const double outStart = m_fadeOutStart;
    const double outEnd = m_fadeOutEnd;
    if (outEnd > outStart && t + n > outStart && t < outEnd) {
        const auto from = std::int64_t(std::max(0.0, outStart - t));
        auto to = std::min(std::int64_t(frames), std::int64_t(outEnd - t + 0.5));
        // A fade that ends one frame short of the block is stretched over that frame, which would
        // otherwise sound at full level after the fade. For a fade from 1000 to 1511 and 512
        // frames at 1000, the end moves from 511 to 512 and the last gain is 0.
        if (to == std::int64_t(frames) - 1)
            to = std::int64_t(frames);
        for (std::int64_t i = from; i < to; ++i) {
            const double gain = 1.0 - (t + double(i) - outStart) / (outEnd - outStart);
            // The rounded or stretched end can lie past outEnd, where the line falls below 0;
            // without the limit the sample would return with inverted sign.
            for (unsigned long channel = 0; channel < channels; ++channel)
                buffers[channel][i] *= float(std::max(gain, 0.0));
        }
    }
    return 0;
}

// Drops the tempo history of the old position. The sample itself is not needed, as audioSupplier
// derives the read position from its sample time.
void CFeeder::setPlayheadToSample(double /*sample*/)
{
    if (m_tempoState)
        m_tempoState->reset();
}

// The sample time becomes the zero point of the file: audioSupplier subtracts it from each block's
// time. It is rounded here, once, so the position does not waver between blocks.
void CFeeder::setCueFrameTime(double cueSampleTime, double cueBeat)
{
    m_cueFrame = nearestFrame(cueSampleTime);
    m_cueBeat = cueBeat;
}

void CFeeder::setInitialOffset(double offsetSamples, double offsetBeats)
{
    // Kept with its fraction and rounded where audioSupplier adds it to the position.
    m_initialOffset = offsetSamples;
    m_initialOffsetBeats = offsetBeats;
}

void CFeeder::setPitchShift(double ratio) { m_pitchRatio = ratio; }

void CFeeder::setSpeedMultiplier(double multiplier) { m_speedMultiplier = multiplier; }

double CFeeder::beatsToSamples(float tempo, double beats)
{
    // Without a tempo or a rate there is no time axis: no distance rather than a division by zero.
    if (!(tempo > 0.0f) || !(m_format.mSampleRate > 0.0))
        return 0.0;
    // At 120 beats per minute and 44100 Hz one beat is 22050 samples. The rate is that of
    // m_format, which setUpConversion sets.
    return beats * 60.0 / double(tempo) * m_format.mSampleRate;
}

// The inverse of beatsToSamples: at 120 and 44100 Hz, 22050 samples are one beat.
double CFeeder::samplesToBeats(float tempo, double samples)
{
    if (!(tempo > 0.0f) || !(m_format.mSampleRate > 0.0))
        return 0.0;
    return samples / m_format.mSampleRate * double(tempo) / 60.0;
}

// Measures from the last tempo change instead of from zero. With sample 44100 anchored to beat 2,
// tempo 60 and 44100 Hz, beat 3 lies at 88200. Without a tempo state the axis starts at 0 with
// tempo 120.
double CFeeder::beatsToSamplesRelative(double beats)
{
    if (!m_tempoState)
        return beatsToSamples(120.0f, beats);
    const float tempo = m_tempoState->m_currentTempo.load(std::memory_order_relaxed);
    const double beatAnchor = m_tempoState->m_beatAnchor.load(std::memory_order_relaxed);
    return m_tempoState->m_sampleAnchor.load(std::memory_order_relaxed) + beatsToSamples(tempo, beats - beatAnchor);
}

// The inverse of beatsToSamplesRelative, using the same anchors.
double CFeeder::samplesToBeatsRelative(double samples)
{
    if (!m_tempoState)
        return samplesToBeats(120.0f, samples);
    const float tempo = m_tempoState->m_currentTempo.load(std::memory_order_relaxed);
    const double sampleAnchor = m_tempoState->m_sampleAnchor.load(std::memory_order_relaxed);
    return m_tempoState->m_beatAnchor.load(std::memory_order_relaxed) + samplesToBeats(tempo, samples - sampleAnchor);
}

// Moves the anchors to changeTime so that the beat there is the same before and after the change.
// The caller must have checked m_tempoState.
void CFeeder::changeTempoAt(float newTempo, double changeTime)
{
    // Must be computed before the stores, while the old anchors and tempo still hold.
    const double beat = samplesToBeatsRelative(changeTime);
    m_tempoState->m_sampleAnchor.store(changeTime, std::memory_order_relaxed);
    m_tempoState->m_beatAnchor.store(beat, std::memory_order_relaxed);
    // How far the beat would lie from changeTime had the new tempo run from zero. Going from 120
    // to 60 at sample 44100 and 44100 Hz, the beat is 2, which at 60 lies at 88200, so the offset
    // is 44100.
    m_tempoState->m_stretchOffset.store(beatsToSamples(newTempo, beat) - changeTime, std::memory_order_relaxed);
    m_tempoState->m_currentTempo.store(newTempo, std::memory_order_relaxed);
}

// Applies a waiting change at its own time, however far ahead that is; applyPendingTempoChange
// waits for the block that contains it.
void CFeeder::doChangeTempo()
{
    if (!m_tempoState)
        return;
    float tempo = -1.0f;
    double changeTime = -1.0;
    std::uint32_t sequence = 0;
    if (!m_tempoState->getPendingTempoChange(tempo, changeTime, sequence))
        return;
    changeTempoAt(tempo, changeTime);
    // Hands back the sequence that came with the change, which identifies the one just applied.
    m_tempoState->clearPendingTempoChange(sequence);
}

// Returns true only if a change was applied. For a block of 512 frames at 1000, a change at 1511
// is due now, while one at 1512 stays pending for the next block.
bool CFeeder::applyPendingTempoChange(double sampleTime, unsigned long frames)
{
    if (!m_tempoState)
        return false;
    float tempo = -1.0f;
    double changeTime = -1.0;
    std::uint32_t sequence = 0;
    if (!m_tempoState->getPendingTempoChange(tempo, changeTime, sequence)
        || !(changeTime < sampleTime + double(frames)))
        return false;
    // A change that comes late takes effect at the block's start: one meant for 800 is applied at
    // 1000, so time already rendered keeps its old tempo.
    changeTempoAt(tempo, std::max(changeTime, sampleTime));
    m_tempoState->clearPendingTempoChange(sequence);
    return true;
}

} // namespace loop
