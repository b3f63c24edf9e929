// The real-time side of the record manager: the input and monitor I/O procedures and the
// meters they feed, and the report of what went wrong on them.
#include <algorithm>
#include <cmath>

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

    // 3. Post it to the writer, from the frame the latency says on.
    CIOWriteThread* writer = settings->writer;
    if (writer) {
        if (settings->recording != m_postedRecording) {
            // A new recording: its start is worked out afresh.
            m_postedRecording = settings->recording;
            m_skipFrames.store(-1, std::memory_order_relaxed);
            m_droppedFrames.store(0, std::memory_order_relaxed);
            m_posting = false;
            m_startSampleTime = -1.0;
            m_nextSampleTime = -1.0;
        }
        // Where a frame belongs is counted on hardware's own clock; another program's stream is
        // counted as it arrives, since a cycle the server skipped is one that program skipped too.
        const bool placed = settings->inputIsPhysical && now && (now->mFlags & kAudioTimeStampSampleTimeValid);
        if (m_skipFrames.load(std::memory_order_relaxed) < 0) {
            const UInt64 engineTime = m_engine ? m_engine->getTransportHostTime() : 0;
            if (engineTime != 0) {
                // The cycle's own time, not a clock read somewhere within it: the frames dropped then do
                // not depend on how late in its cycle this thread ran.
                const UInt64 cycleTime
                    = now && (now->mFlags & kAudioTimeStampHostTimeValid) ? now->mHostTime : AudioGetCurrentHostTime();
                const double elapsed = cycleTime >= engineTime
                    ? double(AudioConvertHostTimeToNanos(cycleTime - engineTime))
                    : -double(AudioConvertHostTimeToNanos(engineTime - cycleTime));
                const auto frames = std::int64_t(settings->inputSampleRate * elapsed * 1e-9);
                const std::int64_t skip = std::int64_t(m_latencyFrames.load(std::memory_order_relaxed)) - frames;
                m_skipFrames.store(std::int32_t(std::clamp<std::int64_t>(skip, 0, INT32_MAX)));
                // Where the recording starts on the device's own count of frames, so that a cycle the
                // device loses before then does not move the start.
                m_startSampleTime = placed ? now->mSampleTime + double(m_skipFrames.load()) : -1.0;
            }
        } else if (!m_posting && placed && m_startSampleTime >= 0.0) {
            const double ahead = m_startSampleTime - now->mSampleTime;
            m_skipFrames.store(std::int32_t(std::clamp(ahead, 0.0, double(INT32_MAX))));
        }
        const std::int32_t skip = m_skipFrames.load(std::memory_order_relaxed);
        if (skip >= 0) {
            // Frames at the front of this cycle that the file holds already.
            std::uint32_t repeated = 0;
            if (m_posting) {
                if (placed && m_nextSampleTime >= 0.0) {
                    const double gap = now->mSampleTime - m_nextSampleTime;
                    if (gap >= 0.5) {
                        // Cycles the hardware went on without us: their samples are lost, and silence of
                        // their length keeps every later frame in its place.
                        const auto lost = std::uint64_t(std::llround(gap));
                        writer->skipFrames(lost);
                        m_droppedFrames.fetch_add(lost, std::memory_order_relaxed);
                    } else if (gap <= -0.5 && -gap <= double(pairFrames)) {
                        // Frames delivered a second time are not written twice. A count that went back
                        // further is one that started again (it wraps after a day): posting goes on.
                        repeated = std::uint32_t(std::llround(-gap));
                    }
                }
                post(writer, pair + 2 * std::size_t(repeated), pairBytes - repeated * 2 * std::uint32_t(sizeof(float)));
            } else if (std::uint32_t(skip) >= pairFrames) {
                m_skipFrames.store(skip - std::int32_t(pairFrames));
            } else {
                post(writer, pair + 2 * std::size_t(skip),
                    pairBytes - std::uint32_t(skip) * 2 * std::uint32_t(sizeof(float)));
                m_posting = true;
            }
            // A cycle the file held all of already leaves the count where it was.
            if (!placed)
                m_nextSampleTime = -1.0;
            else if (repeated == 0 || repeated < pairFrames)
                m_nextSampleTime = now->mSampleTime + double(pairFrames);
        }
    } else {
        m_posting = false;
    }

    // 4. The meters.
    calculateMeterValues(pair, pairBytes);
    return 0;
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
