/*
 * Copies the stretch of a recording that an audio section covers into an AIFF file of its own, a
 * chunk per timer tick. The first tick checks the source, opens it and starts a writer thread;
 * each tick then reads a chunk, fades it in place and posts it to that thread. When nothing
 * remains, finish closes the file and marks the take complete; an exception on the way leads to
 * fail, which abandons the file and reports. Other threads can follow the work through the atomic
 * set-up, complete and failed flags and the byte counts.
 */
#include "Verdanel/Recording/CSectionWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Foundation/RegularFile.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/IFile.h"
#include "Verdanel/Recording/CRecordingException.h"

namespace loop {

namespace {

// Takes 1 to 4 bytes; other sizes would make the shifts invalid, and fade refuses them beforehand.
// Flipping the sign bit and subtracting it extends the sign: 16-bit 0xFFFE becomes 0x7FFE, and
// 32766 - 32768 gives -2.
std::int64_t sectionReadSample(const std::uint8_t* at, std::uint32_t bytes, bool bigEndian)
{
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        value |= std::uint32_t(at[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    const std::uint32_t sign = 1u << (8 * bytes - 1);
    return bytes == 4 ? std::int64_t(std::int32_t(value)) : std::int64_t(value ^ sign) - std::int64_t(sign);
}

// Keeps the low bytes without clamping, so a sample beyond the range would wrap. The gains fade
// passes lie between 0 and 1 and cannot push one there.
void sectionWriteSample(std::uint8_t* at, std::uint32_t bytes, bool bigEndian, std::int64_t sample)
{
    const auto value = std::uint32_t(sample);
    for (std::uint32_t i = 0; i < bytes; ++i)
        at[bigEndian ? i : bytes - 1 - i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

// The bytes are reversed when the file's order differs from the machine's, and copied out with
// memcpy because the address need not be aligned for a float.
float sectionFloat(const std::uint8_t* at, bool bigEndian)
{
    std::uint8_t ordered[4];
    for (int i = 0; i < 4; ++i)
        ordered[i] = at[bigEndian == (kFormatFlagsNativeEndian != 0) ? i : 3 - i];
    float value = 0.0f;
    std::memcpy(&value, ordered, 4);
    return value;
}

void sectionStoreFloat(std::uint8_t* at, bool bigEndian, float value)
{
    std::uint8_t ordered[4];
    std::memcpy(ordered, &value, 4);
    for (int i = 0; i < 4; ++i)
        at[bigEndian == (kFormatFlagsNativeEndian != 0) ? i : 3 - i] = ordered[i];
}

// Scales one sample; the rounding follows the sample size and the kind of fade.
void sectionScale(std::uint8_t* at, const FormatInfo& format, std::uint32_t bytes, float gain, bool fadeIn)
{
    const bool bigEndian = format.isBigEndian();
    if (bytes == 4 && format.isFloat()) {
        sectionStoreFloat(at, bigEndian, sectionFloat(at, bigEndian) * gain);
        return;
    }
    // A double holds every 32-bit integer exactly, so a gain of 1 gives back the same sample.
    const double scaled = double(sectionReadSample(at, bytes, bigEndian)) * double(gain);
    // 8-bit samples, and 16-bit ones fading in, go to the nearest value; the rest are cut toward
    // zero. A 16-bit sample of 5 at gain 0.5 becomes 3 in a fade-in and 2 in a fade-out.
    const bool roundNearest = bytes == 1 || (bytes == 2 && fadeIn);
    sectionWriteSample(at, bytes, bigEndian, roundNearest ? std::llround(scaled) : std::int64_t(scaled));
}

std::uint32_t sectionFramesOf(double seconds, double rate)
{
    const double frames = seconds * rate;
    // Written as a negation so that not-a-number also gives 0, along with zero and negative
    // lengths.
    if (!(frames > 0.0))
        return 0;
    // To the nearest frame: a length in seconds that lands a hair below a whole frame (as most do
    // after a conversion from beats) must not lose that frame.
    return frames >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(std::llround(frames));
}

} // namespace

// Only gathers what the take needs. The recording and the new file are opened on the first tick,
// so trouble with them reaches the exception callback and is not thrown from here.
CSectionWriter::CSectionWriter(const CAudioSectionRef& section, const zeltrix::CURLRef& url, const CLoopModelRef& model,
    std::uint8_t takeType, double beats, bool flag, float fadeSeconds, ExceptionCallback callback, void* context)
    : zeltrix::CIntervalTimer(kTimerPeriod, 0.0, nullptr)
    , m_section(section)
    , m_url(url)
    , m_flag(flag)
    , m_exceptionCallback(callback)
    , m_model(model)
    , m_takeType(takeType)
    , m_beats(beats)
    , m_fadeSeconds(fadeSeconds)
    , m_exceptionContext(context)
{
    m_format.mSampleRate = -1.0;
    if (section) {
        m_source = section->getAudioSource();
        m_durationSeconds = section->getDurationSeconds();
    }
    if (model) {
        m_songKey = model->getKey();
        m_timeSignature = model->getTimeSignature();
    }
    // A one-shot section keeps its offset in seconds of its recording: taken as it is, it does not
    // pass through two tempo maps. A loop section's offset in beats goes through the song's.
    if (section && section->getMode() == CAudioSection::kModeOneShot)
        m_offsetSeconds = section->getOffsetSeconds();
    else if (section && model)
        m_offsetSeconds = model->beatsToSeconds(section->getOffset());
}

CSectionWriter::~CSectionWriter()
{
    // The timer goes first, because a tick uses the writer and the file that are let go below.
    // After a failure fail has already taken these steps, so exit and abandon are then called a
    // second time.
    stopAndWait();
    if (m_writer) {
        m_writer->exit();
        m_writer->sleepUntilThreadExits(false, 1000);
    }
    // A take dropped before it was complete leaves no file behind.
    if (m_file && !m_complete.load())
        m_file->abandon();
}

// Maps song keys 0 to 11 onto 48 to 59: key 0 gives 57, key 2 gives 59 and key 3 wraps to 48.
// One-shots and keys outside the range give -1.
std::int16_t CSectionWriter::keyForTake(std::int32_t songKey, std::uint8_t takeType)
{
    if (takeType == kTakeOneShot || songKey < 0 || songKey > 11)
        return -1;
    return std::int16_t(48 + (songKey + 9) % 12);
}

// A share from 0 to 1, despite the name, counted in bytes handed to the writer: with 1000 in total
// and 250 remaining it is 0.75.
float CSectionWriter::getPercentageComplete() const
{
    if (m_complete.load(std::memory_order_acquire))
        return 1.0f;
    // Pairs with the release store that ends the set-up, so the counts read below are the ones it
    // stored.
    if (!m_setUp.load(std::memory_order_acquire))
        return 0.0f;
    const std::uint32_t total = m_total.load();
    const float share = total == 0 ? 1.0f : 1.0f - float(m_remaining.load()) / float(total);
    // Exactly 1.0 is kept for a file that is in place.
    return std::min(share, std::nextafter(1.0f, 0.0f));
}

// Runs on the first tick. Whatever it throws ends the take through fail, so it is not tried again;
// the checks of the source come before the new file's writer is made.
void CSectionWriter::setUpFromIFileData()
{
    if (!m_source || !m_url)
        throw zeltrix::CNullPointerException("Error: the take has no recording or no file");
    IFileRef file = m_source->getFile();
    if (!file)
        throw zeltrix::CNullPointerException("Error: the recording has no file");
    IFileParserRef sourceParser = file->getFileParserRef();
    if (!sourceParser || !sourceParser->getFormatInfo(m_format) || !m_format.isSupported()
        || m_format.mBytesPerFrame == 0)
        throw zeltrix::CParamException("The recording's samples cannot be read");
    // The samples are copied in the recording's own layout, straight from its file.
    m_dataFormat = m_format;
    std::error_code error;
    // Compares the files themselves, not their names, so a link to the recording is caught too.
    // With the error code, a target that does not exist yet gives false instead of an exception.
    if (std::filesystem::equivalent(file->getPath(), m_url->getPath(), error))
        throw zeltrix::CParamException("A take cannot be written over its own recording");
    // A recording whose name now holds a named pipe or a device is refused, never waited on.
    const foundation::RegularFile opened = foundation::openRegularFile(file->getPath());
    if (!opened)
        throw zeltrix::CParamException("The recording cannot be opened: %s", opened.failure(file->getPath()).c_str());
    m_sourceFile.reset(::fdopen(opened.descriptor, "rb"));
    // fdopen takes the descriptor over only when it succeeds; otherwise it is still ours to close.
    if (!m_sourceFile) {
        ::close(opened.descriptor);
        throw zeltrix::CParamException("The recording %s cannot be opened", file->getPath().c_str());
    }
    m_sourceDataOffset = sourceParser->getSampleOffset();

    const std::uint32_t bytesPerFrame = m_dataFormat.mBytesPerFrame;
    m_chunkBytes = kChunkFrames * bytesPerFrame;
    m_bytesPerSample = m_dataFormat.bytesPerSample();
    const double rate = m_dataFormat.mSampleRate;
    const std::uint64_t durationFrames = sectionFramesOf(m_durationSeconds, rate);
    const std::uint64_t offsetFrames = sectionFramesOf(m_offsetSeconds, rate);
    // Multiplied in 64 bits and held at the largest 32-bit value, since the positions are stored
    // in 32 bits.
    const std::uint64_t start = std::min<std::uint64_t>(offsetFrames * bytesPerFrame, 0xFFFFFFFFu);
    const std::uint64_t total = std::min<std::uint64_t>(durationFrames * bytesPerFrame, 0xFFFFFFFFu);
    // Leaves out a partial frame at the end: 1003 bytes at 4 per frame count as 1000.
    const std::uint64_t sourceBytes = sourceParser->getSampleLengthInBytes() / bytesPerFrame * bytesPerFrame;
    m_initialStart = std::uint32_t(start);
    m_start.store(std::uint32_t(start));
    m_total.store(std::uint32_t(total));
    // What the recording can really supply: with 1000 source bytes, a start of 400 and a length of
    // 800 leave 600, and a start of 1200 leaves nothing.
    m_remaining.store(std::uint32_t(start + total <= sourceBytes ? total
            : start < sourceBytes                                ? sourceBytes - start
                                                                 : 0));

    auto parser = IFileParserRef(new CAIFFileParser());
    m_chunk = {};
    m_chunk.mTaggingVersion = 1;
    // Changes the member in place, which is right only because the set-up runs once. With 8 at the
    // bottom, 3 beats are stored as 6.
    if (m_timeSignature.bottom == 8)
        m_beats *= 2.0;
    m_chunk.mNumberOfBeats = m_beats > 0.0 && m_beats < 4294967295.0 ? std::uint32_t(std::lround(m_beats)) : 0;
    m_chunk.mKey = keyForTake(m_songKey, m_takeType);
    m_chunk.mScaleType = 3;
    m_chunk.mTimeSignatureTop = m_timeSignature.top;
    m_chunk.mTimeSignatureBottom = m_timeSignature.bottom;
    m_chunk.mFileType = m_takeType == kTakeLoop ? tagging::kFileTypeLoop : tagging::kFileTypeOneShot;
    parser->setBasicTaggingChunk(m_chunk);
    parser->setFormatInfo(m_format);

    m_file = new CAIFWriter(m_url->getPath(), parser, !std::filesystem::exists(m_url->getPath(), error));
    CIOWriteThreadRef writer
        = new CIOWriteThread(IFileWriterRef(m_file.getPtr()), m_dataFormat, kWriterBuffers, m_chunkBytes);
    writer->runWithPriority(0.0, kWriterPriority);
    // Set only after the thread was started: if starting it throws, fail finds no writer to wait
    // for.
    m_writer = writer;

    // Rounded, because a float's seconds rarely land on a whole frame: 0.01 s at 44100 comes to
    // about 440.99999 and must give 441. A negative length means no fade.
    const double fade = std::round(rate * double(m_fadeSeconds));
    m_fadeFrames = fade > 0.0 ? std::uint32_t(std::min(fade, 4294967295.0)) : 0;
    m_workBuffer.assign(m_chunkBytes, 0);
    // Comes last, so that whoever sees the flag also sees everything prepared above.
    m_setUp.store(true, std::memory_order_release);
}

// writtenFrames counts the frames before this chunk; remainingFrames counts those left including
// it, or is -1 for no fade-out. With a fade of 100 frames, the take's frame 0 gets gain 0 and
// frame 50 gets 0.5; on the way out, 100 frames from the end is still 1 and the last frame is
// 0.01. Where both ramps meet in a chunk, their gains multiply.
void CSectionWriter::fade(std::uint8_t* bytes, std::uint32_t frames, const FormatInfo& format, std::uint32_t fadeFrames,
    std::int64_t writtenFrames, std::int64_t remainingFrames)
{
    const std::uint32_t sampleBytes = format.bytesPerSample();
    if (sampleBytes < 1 || sampleBytes > 4)
        throw zeltrix::CParamException("AIF write doesn't support %ld bytes per sample", long(sampleBytes));
    const std::uint32_t channels = format.mChannelsPerFrame;
    auto scaleFrame = [&](std::uint32_t frame, float gain, bool fadeIn) {
        for (std::uint32_t c = 0; c < channels; ++c)
            sectionScale(bytes + (std::size_t(frame) * channels + c) * sampleBytes, format, sampleBytes, gain, fadeIn);
    };
    if (fadeFrames > writtenFrames)
        for (std::uint32_t j = 0; j < frames; ++j)
            scaleFrame(j, std::clamp(float(writtenFrames + j) / float(fadeFrames), 0.0f, 1.0f), true);
    // Without a fade the gain is 1 and leaves the samples as they are.
    if (remainingFrames >= 0 && fadeFrames > 0)
        for (std::uint32_t j = 0; j < frames; ++j)
            scaleFrame(j, std::clamp(float(remainingFrames - j) / float(fadeFrames), 0.0f, 1.0f), false);
}

// Seeks from m_start every time, so it does not depend on where the last read stopped. bytes may
// be at most m_chunkBytes, the size of the work buffer.
std::uint32_t CSectionWriter::readChunk(std::uint32_t bytes)
{
    const std::uint32_t bytesPerFrame = m_dataFormat.mBytesPerFrame;
    if (fseeko(m_sourceFile.get(), off_t(m_sourceDataOffset + m_start.load()), SEEK_SET) != 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The recording cannot be read");
    const std::size_t got = std::fread(m_workBuffer.data(), 1, bytes, m_sourceFile.get());
    // A short read without an error is the end of the file and is passed on as it is.
    if (got < bytes && std::ferror(m_sourceFile.get()))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The recording cannot be read");
    return std::uint32_t(got / bytesPerFrame * bytesPerFrame);
}

// Tries up to kPostAttempts times, m_retryDelay apart. The last attempt's exception goes on to
// userTimer, which fails the take.
void CSectionWriter::post(const void* data, std::uint32_t bytes)
{
    for (int attempt = 1;; ++attempt) {
        try {
            m_writer->postBuffer(data, bytes);
            return;
        } catch (const std::exception&) {
            if (attempt == kPostAttempts)
                throw;
        }
        // Waits in short steps, so that a writer dropped meanwhile is not held up.
        const auto until = std::chrono::steady_clock::now() + m_retryDelay;
        while (!stopRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min(m_retryDelay, std::chrono::milliseconds(10)));
        if (stopRequested())
            throw zeltrix::CException(zeltrix::CException::kGeneric, "The take was given up");
    }
}

// If finishWriting throws, the take is not yet marked complete, so fail still abandons the file.
void CSectionWriter::finish()
{
    // The file is complete only once the writer has written and closed it.
    m_writer->finishWriting();
    m_complete.store(true, std::memory_order_release);
    stop();
}

// Whether a stop was requested is asked before stop is called here, so that the answer tells only
// of a request from elsewhere. The report goes out only when both the callback and its context are
// set.
void CSectionWriter::fail()
{
    // A writer dropped while it waited to post again was given up, not failed: nothing to report.
    const bool givenUp = stopRequested();
    stop();
    if (m_writer) {
        m_writer->exit();
        m_writer->sleepUntilThreadExits(false, 1000);
    }
    if (m_file)
        m_file->abandon();
    // The callback owns the exception it receives.
    if (!givenUp && m_exceptionCallback && m_exceptionContext)
        m_exceptionCallback(
            new CRecordingException(CRecordingException::kFileFailed, m_url ? m_url->getURLString() : std::string()),
            m_exceptionContext);
    // Failed only once reported: whoever sees it may count on the report being out.
    m_failed.store(true, std::memory_order_release);
}

void CSectionWriter::userTimer(void*)
{
    // A tick that still comes after the end must not touch a finished or abandoned file.
    if (m_failed.load() || m_complete.load())
        return;
    try {
        if (!m_setUp.load(std::memory_order_acquire))
            setUpFromIFileData();
        const std::uint32_t remaining = m_remaining.load();
        if (remaining == 0) {
            finish();
            return;
        }
        const std::uint32_t bytesPerFrame = m_dataFormat.mBytesPerFrame;
        const std::uint32_t got = readChunk(std::min(remaining, m_chunkBytes));
        if (got == 0) {
            // The recording ends before its parser said: what is there is the take.
            m_remaining.store(0);
            finish();
            return;
        }
        const std::uint32_t total = m_total.load();
        const std::uint32_t written = total - remaining;
        const std::uint64_t fadeBytes = std::uint64_t(m_fadeFrames) * bytesPerFrame;
        // A take shorter than its fade is only faded in.
        const bool fadeOut = fadeBytes <= total && total - fadeBytes <= std::uint64_t(written) + got;
        fade(m_workBuffer.data(), got / bytesPerFrame, m_dataFormat, m_fadeFrames, written / bytesPerFrame,
            fadeOut ? std::int64_t(remaining / bytesPerFrame) : -1);
        post(m_workBuffer.data(), got);
        // The position and the count move only after the post succeeded, so a chunk that was not
        // taken is not counted as written.
        m_start.fetch_add(got);
        // fetch_sub returns the count before the subtraction: equal to got means nothing is left,
        // and the take finishes in this tick.
        if (m_remaining.fetch_sub(got) == got)
            finish();
    } catch (const std::exception&) {
        fail();
    }
}

} // namespace loop
