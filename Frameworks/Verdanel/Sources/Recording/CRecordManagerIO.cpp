// The real-time side of the record manager: the input and monitor I/O procedures and the
// meters they feed, and the report of what went wrong on them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/Realtime.h"
#include "Engine/EngineExports.h"
#include "Verdanel/Recording/CRecordManager.h"

namespace loop {

namespace {

// A sample as it may be recorded: not-a-number is silence and a huge value is held at the
// largest one, so neither reaches the meters, the monitor or the file.
inline float recordManagerBoundedSample(float sample, bool& bad) noexcept
{
    if (std::fabs(sample) <= CRecordManager::kLargestSample)
        return sample;
    bad = true;
    return std::isnan(sample) ? 0.0f : std::copysign(CRecordManager::kLargestSample, sample);
}

// Raises a peak to the value unless another thread has raised it further meanwhile.
inline void recordManagerRaisePeak(std::atomic<float>& peak, float value) noexcept
{
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) { }
}

// Writes pair frames (left, right) into an interleaved output buffer at a 1-based channel; a
// channel beyond the buffer's is left alone.
inline void recordManagerPlayPair(
    const float* pair, std::uint32_t frames, AudioBuffer& output, std::uint16_t firstChannel) noexcept
{
    const std::uint32_t channels = output.mNumberChannels;
    auto* target = static_cast<float*>(output.mData);
    if (!target || channels == 0 || firstChannel == 0)
        return;
    const std::uint32_t capacity = output.mDataByteSize / std::uint32_t(sizeof(float)) / channels;
    const std::uint32_t left = firstChannel - 1u;
    const std::uint32_t right = left + 1;
    frames = std::min(frames, capacity);
    for (std::uint32_t f = 0; f < frames; ++f) {
        float* frame = target + std::size_t(f) * channels;
        if (left < channels)
            frame[left] = pair[2 * f];
        if (right < channels)
            frame[right] = pair[2 * f + 1];
    }
}

} // namespace

OSStatus CRecordManager::playThruProcHelper(AudioDeviceID device, const AudioTimeStamp* now,
    const AudioBufferList* inputData, const AudioTimeStamp* inputTime, AudioBufferList* outputData,
    const AudioTimeStamp* outputTime, void* clientData)
{
    return static_cast<CRecordManager*>(clientData)
        ->playThruProc(device, now, inputData, inputTime, outputData, outputTime);
}

OSStatus CRecordManager::secondaryIOProcHelper(AudioDeviceID device, const AudioTimeStamp* now,
    const AudioBufferList* inputData, const AudioTimeStamp* inputTime, AudioBufferList* outputData,
    const AudioTimeStamp* outputTime, void* clientData)
{
    return static_cast<CRecordManager*>(clientData)
        ->secondaryIOProc(device, now, inputData, inputTime, outputData, outputTime);
}

void CRecordManager::noteFault(Fault fault) noexcept
{
    if ((m_reportedFaults.load(std::memory_order_relaxed) & fault) == 0)
        m_pendingFaults.fetch_or(fault, std::memory_order_release);
}

void CRecordManager::reportFaults()
{
    const std::uint32_t pending = m_pendingFaults.exchange(0, std::memory_order_acquire);
    if (pending == 0)
        return;
    // Each kind once, until the devices are armed again (monitoring) or a recording starts (writing).
    const std::uint32_t fresh = pending & ~m_reportedFaults.fetch_or(pending);
    if (fresh & kFaultInputTooLarge)
        raise(CRecordingException::kMonitoringFailed,
            "The input device delivered more frames in a cycle than its buffer holds; the rest were dropped");
    if (fresh & kFaultBadSamples)
        raise(CRecordingException::kMonitoringFailed,
            "The input device delivered samples that are not numbers or far beyond full scale");
    if (fresh & kFaultWriterFull)
        raise(CRecordingException::kWritingFailed,
            "The recording could not be written as fast as it came in: the disk is too slow");
    if (fresh & kFaultWriterFailed)
        raise(CRecordingException::kWritingFailed, "The recording could not be written to its file");
}

void CRecordManager::post(CIOWriteThread* writer, const float* samples, std::uint32_t bytes) noexcept
{
    if (bytes == 0 || !writer)
        return;
    if (writer->hasFailed()) {
        noteFault(kFaultWriterFailed);
        return;
    }
    if (!writer->canPost()) {
        // Silence in its place keeps the later frames where they belong.
        writer->skipFrames(bytes / (2 * sizeof(float)));
        noteFault(kFaultWriterFull);
        return;
    }
    try {
        writer->postBuffer(samples, bytes);
    } catch (...) {
        // Only a writer that failed between the question and the post gets here.
        noteFault(kFaultWriterFailed);
    }
}

OSStatus CRecordManager::playThruProc(AudioDeviceID, const AudioTimeStamp* now, const AudioBufferList* inputData,
    const AudioTimeStamp*, AudioBufferList* outputData, const AudioTimeStamp*) noexcept
{
    REALTIME;
    if (!inputData || inputData->mNumberBuffers == 0)
        return 0;
    const std::uint32_t bytesPerSample = m_inputFormat.mBitsPerChannel / 8;
    const AudioBuffer& input = inputData->mBuffers[0];
    const auto* samples = static_cast<const float*>(input.mData);
    if (bytesPerSample == 0 || !samples || m_pairBuffer.empty())
        return 0;
    // Held for the whole cycle: a writer it names is not finished before the cycle ends.
    const RealtimeSnapshot<LiveSettings>::Reader settings(m_settings);

    // 1. The pair, with the gain, into the pair buffer, bounded by both buffers.
    const std::uint32_t count = input.mDataByteSize / bytesPerSample;
    const std::uint32_t channels = std::max<std::uint32_t>(input.mNumberChannels, 1);
    const float gain = settings->gain;
    float* pair = m_pairBuffer.data();
    const std::uint32_t capacity = std::uint32_t(m_pairBuffer.size()) & ~1u;
    std::uint32_t written = 0;
    bool bad = false;
    bool truncated = false;
    if (channels > 1) {
        const std::uint32_t first = std::max<std::uint16_t>(settings->inputChannel, 1) - 1u;
        for (std::uint32_t index = first; index + 1 < count; index += channels) {
            if (written + 2 > capacity) {
                truncated = true;
                break;
            }
            pair[written++] = recordManagerBoundedSample(samples[index] * gain, bad);
            pair[written++] = recordManagerBoundedSample(samples[index + 1] * gain, bad);
        }
    } else {
        for (std::uint32_t index = 0; index < count; ++index) {
            if (written + 2 > capacity) {
                truncated = true;
                break;
            }
            const float sample = recordManagerBoundedSample(samples[index] * gain, bad);
            pair[written++] = sample;
            pair[written++] = sample;
        }
    }
    if (truncated)
        noteFault(kFaultInputTooLarge);
    if (bad)
        noteFault(kFaultBadSamples);
    const std::uint32_t pairBytes = written * std::uint32_t(sizeof(float));
    const std::uint32_t pairFrames = written / 2;

    // 2. Let it be heard: through the ring on another device, or straight out on this one.
    if (CRingBufferQueue* ring = m_ring.get()) {
        AudioTimeStamp stamp {};
        if (now)
            stamp = *now;
        ring->pushSamples(&stamp, pair, pairBytes);
        if (ring->getInIndex() > 1)
            m_monitorPrimed.store(true, std::memory_order_release);
    } else if (settings->monitorDevice != kNoDevice && outputData && outputData->mNumberBuffers > 0) {
        recordManagerPlayPair(pair, pairFrames, outputData->mBuffers[0], settings->monitorChannel);
    }

    // 3. Into the file, from the frame the latency says on.
    if (settings->writer)
        recordCycle(*settings, now, pairFrames);

    // 4. The meters.
    calculateMeterValues(pair, pairBytes);
    return 0;
}

void CRecordManager::recordCycle(const LiveSettings& settings, const AudioTimeStamp* now, std::uint32_t frames) noexcept
{
    if (settings.recording != m_postedRecording) {
        // A new recording: its start is worked out afresh.
        m_postedRecording = settings.recording;
        m_skipFrames.store(-1, std::memory_order_relaxed);
        m_droppedFrames.store(0, std::memory_order_relaxed);
        m_startSampleTime = m_placedEnd = m_fileEnd = -1.0;
        m_timeShift = 0.0;
        m_arrivedFrames = 0.0;
        m_heldFirst = m_heldCount = 0;
        m_hasLast = false;
    }
    // Where a frame belongs is counted on hardware's own clock; another program's stream is
    // counted as it arrives, since a cycle the server skipped is one that program skipped too.
    const bool placed = settings.inputIsPhysical && now && (now->mFlags & kAudioTimeStampSampleTimeValid);
    double time = m_arrivedFrames;
    if (placed)
        time = now->mSampleTime + m_timeShift;
    else
        m_arrivedFrames += frames;
    if (m_startSampleTime < 0.0) {
        const UInt64 engineTime = m_engine ? m_engine->getTransportHostTime() : 0;
        if (engineTime == 0)
            return;
        // The cycle's own time, not a clock read somewhere within it: the frames dropped then do
        // not depend on how late in its cycle this thread ran.
        const UInt64 cycleTime
            = now && (now->mFlags & kAudioTimeStampHostTimeValid) ? now->mHostTime : AudioGetCurrentHostTime();
        const double elapsed = cycleTime >= engineTime ? double(AudioConvertHostTimeToNanos(cycleTime - engineTime))
                                                       : -double(AudioConvertHostTimeToNanos(engineTime - cycleTime));
        const auto elapsedFrames = std::int64_t(settings.inputSampleRate * elapsed * 1e-9);
        const std::int64_t skip = std::int64_t(m_latencyFrames.load(std::memory_order_relaxed)) - elapsedFrames;
        m_skipFrames.store(std::int32_t(std::clamp<std::int64_t>(skip, 0, INT32_MAX)));
        // On hardware's count of frames, so that a cycle it loses before then does not move the
        // start. A cycle called late carries the next one's times, which put the start up to a
        // cycle before it; the start is never before the first cycle's place (writeCycle).
        const std::int64_t least = placed ? -std::int64_t(frames) : 0;
        m_startSampleTime = m_fileEnd = time + double(std::clamp<std::int64_t>(skip, least, INT32_MAX));
        // Another program's frames come one after the other: its first cycle's place is certain.
        m_placedEnd = placed ? -1.0 : time;
    }
    holdCycle(settings.writer, time, frames, placed);
}

void CRecordManager::holdCycle(CIOWriteThread* writer, double time, std::uint32_t frames, bool placed) noexcept
{
    const std::uint32_t heldSlots = m_heldSlots;
    const std::size_t slotSamples = m_pairBuffer.size();
    const float* pair = m_pairBuffer.data();
    // Frames hardware delivers again (the same samples at a time it gave already) are taken once.
    if (placed && m_hasLast) {
        const HeldCycle& last = m_held[m_lastSlot];
        const double overlap = last.time + double(last.frames) - time;
        if (overlap >= 0.5) {
            const auto repeated
                = std::uint32_t(std::min<double>(double(std::llround(overlap)), double(std::min(frames, last.frames))));
            const float* lastPair
                = m_heldPairs.data() + m_lastSlot * slotSamples + 2 * std::size_t(last.frames - repeated);
            if (std::memcmp(pair, lastPair, std::size_t(repeated) * 2 * sizeof(float)) == 0) {
                if (repeated == frames)
                    return;
                pair += 2 * std::size_t(repeated);
                time += double(repeated);
                frames -= repeated;
            }
        }
    }
    const std::uint32_t slot = (m_heldFirst + m_heldCount) % heldSlots;
    std::memcpy(m_heldPairs.data() + slot * slotSamples, pair, std::size_t(frames) * 2 * sizeof(float));
    m_held[slot] = { time, frames };
    ++m_heldCount;
    m_lastSlot = slot;
    m_hasLast = true;
    placeHeldCycles(writer, false);
}

void CRecordManager::placeHeldCycles(CIOWriteThread* writer, bool all) noexcept
{
    const std::uint32_t heldSlots = m_heldSlots;
    const std::size_t slotSamples = m_pairBuffer.size();
    const auto held = [&](std::uint32_t i) -> HeldCycle& { return m_held[(m_heldFirst + i) % heldSlots]; };
    while (m_heldCount > 0) {
        // A full ring, or a recording's end, places what it holds with what it knows.
        const bool decide = all || m_heldCount >= heldSlots;
        // A cycle begins at the latest a frame before the next cycle's beginning: a time ahead of
        // that was a cycle called late, which read the time of the cycle after it. A cycle told to
        // begin before the one before it ends is that one called late, unless the one before it is
        // placed already or began after it: then its time is told wrong, and the cycle after it
        // says how (it leaves room for it after the one before, or the count went back). The
        // newest such cycle waits for the one after it.
        std::uint32_t judged = m_heldCount;
        double latest = 0.0;
        bool wentBack = false;
        for (std::uint32_t i = m_heldCount; i-- > 0 && !wentBack;) {
            const HeldCycle& cycle = held(i);
            double begins = cycle.time;
            const bool known = i > 0 || m_placedEnd >= 0.0;
            const double end = i > 0 ? held(i - 1).time + double(held(i - 1).frames) : m_placedEnd;
            const bool after = i + 1 < judged;
            if (known && begins < end - 0.5 && (i == 0 || begins < held(i - 1).time - 0.5)) {
                if (!after && !decide) {
                    judged = i;
                    continue;
                }
                if (!after || latest >= end + double(cycle.frames) - 0.5) {
                    begins = end;
                } else if (i > 0) {
                    // The count went back: this cycle and the ones after follow on from the one before.
                    const double shift = end - cycle.time;
                    m_timeShift += shift;
                    for (std::uint32_t k = i; k < m_heldCount; ++k)
                        held(k).time += shift;
                    wentBack = true;
                    continue;
                }
            }
            latest = after ? std::min(begins, latest - double(cycle.frames)) : begins;
        }
        if (wentBack)
            continue;
        if (judged == 0)
            return;
        if (m_placedEnd >= 0.0 && latest < m_placedEnd - 0.5) {
            // The device's count went back (it started again): what is held follows on from the last.
            const double shift = m_placedEnd - latest;
            m_timeShift += shift;
            for (std::uint32_t i = 0; i < m_heldCount; ++i)
                held(i).time += shift;
            continue;
        }
        // Certain: the oldest follows on from the last, or cycles enough have come after a jump
        // (the frames between were lost), or the recording ends.
        const bool certain = decide || (m_placedEnd >= 0.0 ? latest <= m_placedEnd + 0.5 : judged >= 2);
        if (!certain)
            return;
        const HeldCycle& oldest = held(0);
        const double at = m_placedEnd >= 0.0 ? std::max(m_placedEnd, latest) : latest;
        // Frames before the first cycle were never taken: the file begins with it at the earliest.
        if (m_placedEnd < 0.0)
            m_fileEnd = std::max(m_fileEnd, at);
        writeCycle(writer, at, m_heldPairs.data() + m_heldFirst * slotSamples, oldest.frames);
        m_placedEnd = at + double(oldest.frames);
        m_heldFirst = (m_heldFirst + 1) % heldSlots;
        --m_heldCount;
    }
}

void CRecordManager::writeCycle(CIOWriteThread* writer, double time, const float* pair, std::uint32_t frames) noexcept
{
    if (!writer || time + double(frames) <= m_fileEnd + 0.5)
        return;
    if (time > m_fileEnd + 0.5) {
        // Frames the device went on without us: their samples are lost, and silence of their
        // length keeps every later frame in its place.
        const auto lost = std::uint64_t(std::llround(time - m_fileEnd));
        writer->skipFrames(lost);
        m_droppedFrames.fetch_add(lost, std::memory_order_relaxed);
        m_fileEnd += double(lost);
    }
    const auto from = std::uint32_t(std::clamp<std::int64_t>(std::llround(m_fileEnd - time), 0, frames));
    post(writer, pair + 2 * std::size_t(from), (frames - from) * 2 * std::uint32_t(sizeof(float)));
    m_fileEnd = time + double(frames);
}

OSStatus CRecordManager::secondaryIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*,
    const AudioTimeStamp*, AudioBufferList* outputData, const AudioTimeStamp*) noexcept
{
    REALTIME;
    if (!outputData || outputData->mNumberBuffers == 0 || !m_monitorPrimed.load(std::memory_order_acquire))
        return 0;
    CRingBufferQueue* ring = m_ring.get();
    if (!ring)
        return 0;
    CInputBuffer* buffer = nullptr;
    if (ring->currentOutBufferState(&buffer) != CIOBuffer::kFilled)
        return 0;
    const auto frames = std::uint32_t(buffer->getBufferBytesUsed() / (2 * sizeof(float)));
    const RealtimeSnapshot<LiveSettings>::Reader settings(m_settings);
    recordManagerPlayPair(
        reinterpret_cast<const float*>(buffer->getBuffer()), frames, outputData->mBuffers[0], settings->monitorChannel);
    buffer->bufferFinished();
    CRingBufferQueue::setBufferState(buffer, CIOBuffer::kEmpty);
    ring->incrementOutBufferIndex();
    return 0;
}

void CRecordManager::resetMeters()
{
    m_decibels = nullptr;
    m_meterStorage = new zeltrix::CBuffer(4 * sizeof(float), true);
    m_decibels = static_cast<float*>(m_meterStorage->getData()) + 2;
    m_peaks[0].store(0.0f);
    m_peaks[1].store(0.0f);
}

void CRecordManager::calculateMeterValues(const float* samples, std::uint32_t bytes) noexcept
{
    if (m_muted.load(std::memory_order_relaxed)) {
        m_peaks[0].store(0.0f, std::memory_order_relaxed);
        m_peaks[1].store(0.0f, std::memory_order_relaxed);
        return;
    }
    const std::uint32_t count = bytes / std::uint32_t(sizeof(float));
    float left = 0.0f;
    float right = 0.0f;
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
        left = std::max(left, std::fabs(samples[i]));
        right = std::max(right, std::fabs(samples[i + 1]));
    }
    recordManagerRaisePeak(m_peaks[0], left);
    recordManagerRaisePeak(m_peaks[1], right);
}

float* CRecordManager::getMeterValues(std::uint32_t* count)
{
    if (!m_meterStorage) {
        if (count)
            *count = 0;
        return nullptr;
    }
    // Taken and cleared in one step: a peak that arrives meanwhile counts for the next read.
    for (int side = 0; side < 2; ++side)
        m_decibels[side] = GainTodB(m_peaks[side].exchange(0.0f, std::memory_order_relaxed));
    if (!count)
        throw zeltrix::CNullPointerException("Error: numValues is null!");
    *count = 2;
    return m_decibels;
}

} // namespace loop
