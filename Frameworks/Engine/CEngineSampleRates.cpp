// The engine's sample rates, output device and manual pulling for export.
#include <cmath>
#include <vector>

#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/EngineStatus.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {
// The device's ranges, tidied so that each lies above the one before it.
void normaliseRanges(std::vector<AudioValueRange>& ranges)
{
    // The first range is taken as it is, and each later one is raised to start no lower than the
    // previous one ends. After 44100..48000, a range of 47000..46000 first becomes 46000..46000
    // and then 48000..48000.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        AudioValueRange& range = ranges[i];
        if (range.mMinimum > range.mMaximum)
            range.mMinimum = range.mMaximum;
        if (range.mMinimum < ranges[i - 1].mMaximum)
            range.mMinimum = ranges[i - 1].mMaximum;
        if (range.mMaximum < range.mMinimum)
            range.mMaximum = range.mMinimum;
    }
}
} // namespace

// Prefers the rate itself if a range holds it, then the nearest rate above, then the nearest
// below. With 44100 and 48000 on offer, 46000 gives 48000, 96000 gives 48000 and 22050 gives
// 44100. The ranges are passed by value, so tidying them leaves the caller's list alone. With no
// ranges the result is false and outChosen is not written.
bool CEngine::chooseSupportedSampleRate(double rate, std::vector<AudioValueRange> ranges, double* outChosen)
{
    normaliseRanges(ranges);
    for (const AudioValueRange& range : ranges) {
        if (rate == range.mMinimum || rate == range.mMaximum || (rate > range.mMinimum && rate < range.mMaximum)) {
            *outChosen = rate;
            return true;
        }
    }
    bool found = false;
    double chosen = 0.0;
    for (const AudioValueRange& range : ranges) {
        // Of the ranges that start above the rate, the one with the lowest start wins.
        if (range.mMinimum > rate && (!found || range.mMinimum < chosen)) {
            chosen = range.mMinimum;
            found = true;
        }
    }
    // Rates below the request are considered only when nothing lies above it.
    if (!found) {
        for (const AudioValueRange& range : ranges) {
            if (range.mMaximum < rate && (!found || range.mMaximum > chosen)) {
                chosen = range.mMaximum;
                found = true;
            }
        }
    }
    if (found)
        *outChosen = chosen;
    return found;
}

double CEngine::getSampleRate()
{
    double rate = m_cachedMixSampleRate.load();
    // Zero marks an empty cache, and the mixer is asked only then.
    if (rate == 0.0) {
        UInt32 channels = 0;
        Float64 mixRate = 0.0;
        throwIfFailed(KVMixerGetMixFormat(m_masterMixer, &channels, &mixRate), "KVMixerGetMixFormat");
        rate = mixRate;
        m_cachedMixSampleRate.store(rate);
    }
    return rate;
}

double CEngine::getOutputSampleRate()
{
    if (!m_masterMixer)
        throw zeltrix::CNullPointerException("Error: m_masterMixer is null!");
    UInt32 channels = 0;
    Float64 rate = 0.0;
    // Asks the mixer on each call, so during an export this can differ from the cached rate that
    // getSampleRate returns.
    throwIfFailed(KVMixerGetMixFormat(m_masterMixer, &channels, &rate), "KVMixerGetMixFormat");
    return rate;
}

void CEngine::setOutputSampleRate(double rate)
{
    if (!m_masterMixer)
        throw zeltrix::CNullPointerException("Error: m_masterMixer is null!");
    // The export rate is kept exactly as requested, even if the device then makes the mixer settle
    // on another rate or offers none at all.
    m_exportSampleRate.store(rate);

    const AudioDeviceID device = static_cast<AudioDeviceID>(engineGetOutputDevice());
    UInt32 size = 0;
    // The size comes first because the number of ranges depends on the device.
    throwIfFailed(m_hardware.devicePropertyInfo(device, kAudioDevicePropertyAvailableNominalSampleRates, &size),
        "AudioDeviceGetPropertyInfo");
    std::vector<AudioValueRange> ranges(size / sizeof(AudioValueRange));
    if (!ranges.empty()) {
        size = static_cast<UInt32>(ranges.size() * sizeof(AudioValueRange));
        throwIfFailed(
            m_hardware.deviceProperty(device, kAudioDevicePropertyAvailableNominalSampleRates, &size, ranges.data()),
            "AudioDeviceGetProperty");
        // The second call reports how much it really wrote, so entries it did not fill are dropped
        // before choosing.
        ranges.resize(size / sizeof(AudioValueRange));
    }

    double chosen = 0.0;
    if (!chooseSupportedSampleRate(rate, ranges, &chosen))
        return;
    setKelvorinSampleRate(chosen);
    // The cache follows the mixer: if the change above throws, the old rate stays cached.
    m_cachedMixSampleRate.store(chosen);
}

void CEngine::setExportSampleRate(double rate) { m_exportSampleRate.store(rate); }

double CEngine::getExportSampleRate() { return m_exportSampleRate.load(); }

void CEngine::setKelvorinSampleRate(double rate)
{
    UInt32 channels = 0;
    Float64 current = 0.0;
    throwIfFailed(KVMixerGetMixFormat(m_masterMixer, &channels, &current), "KVMixerGetMixFormat");
    // Returning early keeps playback from being interrupted for a rate that is already set.
    if (current == rate)
        return;
    // What was playing is noted before stopAllPlay, so that it can be started again at the new
    // rate.
    const bool timelinePlayed = m_playingTimeline.load();
    const bool previewPlayed = m_playingPreview.load();
    stopAllPlay();
    // The channel count read above is handed back unchanged, so only the rate differs.
    throwIfFailed(KVMixerSetMixFormat(m_masterMixer, channels, rate), "KVMixerSetMixFormat");
    m_renderLoadMonitor.setMixSampleRate(rate);

    // Every track has to be told the new mix rate, as do the preview and movie tracks, which are
    // held outside this list and may be absent.
    for (const CEngineTrackRef& track : m_tracks)
        track->setTrackInputSampleRate(rate);
    if (m_previewTrack)
        previewTrack()->setTrackInputSampleRate(rate);
    if (m_movieTrack)
        movieTrack()->setTrackInputSampleRate(rate);

    // Playback resumes only after the mixer and all tracks agree on the rate. A throw before this
    // point leaves it stopped.
    if (timelinePlayed)
        startTimelinePlay();
    // The preview restarts at the tempo it has now, read from its tempo state.
    if (previewPlayed && m_previewTrack)
        startPreviewPlay(previewTrack()->getTempoState()->m_currentTempo.load());
}

void CEngine::engineSetOutputDevice(unsigned long deviceID)
{
    // Playback stops before the device changes and is not resumed here, unlike after a change of
    // rate.
    stopAllPlay();
    throwIfFailed(KVMixerSetOutputDevice(m_masterMixer, FourCharCode("ahal"), static_cast<AudioDeviceID>(deviceID)),
        "KVMixerSetOutputDevice");
}

unsigned long CEngine::engineGetOutputDevice()
{
    AudioDeviceID device = kAudioDeviceUnknown;
    throwIfFailed(KVMixerGetOutputDevice(m_masterMixer, &device), "KVMixerGetOutputDevice");
    return device;
}

float CEngine::engineGetOutputDeviceLatency()
{
    const AudioDeviceID device = static_cast<AudioDeviceID>(engineGetOutputDevice());
    UInt32 size = 0;
    throwIfFailed(
        m_hardware.devicePropertyInfo(device, kAudioDevicePropertyLatency, &size), "AudioDeviceGetPropertyInfo");
    // The value is read into a single UInt32 below, so any other size is refused first.
    if (size != sizeof(UInt32))
        throw zeltrix::CParamException(
            "CEngine::engineGetOutputDeviceLatency: latency property size isn't sizeof (UInt32).");
    UInt32 frames = 0;
    throwIfFailed(
        m_hardware.deviceProperty(device, kAudioDevicePropertyLatency, &size, &frames), "AudioDeviceGetProperty");
    // The latency is returned in seconds, using the cached mix rate: 512 frames at 44100 are about
    // 0.0116.
    return static_cast<float>(frames / getSampleRate());
}

// Manual pull

void CEngine::setManualPullTimeRange(double startBeat, double endBeat)
{
    // The range cannot change while pulling is on, because the transport was given its limits when
    // the mode was switched on.
    if (getManualPullMode())
        throw zeltrix::CParamException("CEngine::setManualPullTimeRange called while m_playingManually is true.");
    const double exportRate = m_exportSampleRate.load();
    const double mixRate = getSampleRate();
    // Beats convert to samples at the mix rate, which are then scaled to the export rate and
    // rounded down. Sample 1000 at 44100 becomes 1088.4 at 48000 and is stored as 1088. Set the
    // export rate before calling this, since a later change does not update the stored samples.
    const double startSample = std::floor(beatsToSamplesWithTempoMap(startBeat) * exportRate / mixRate);
    const double endSample = std::floor(beatsToSamplesWithTempoMap(endBeat) * exportRate / mixRate);
    // The fields are written after all conversions are done, so a throw above leaves the previous
    // range whole.
    m_manualStartBeat = startBeat;
    m_manualEndBeat = endBeat;
    m_manualStartSample = startSample;
    m_manualEndSample = endSample;
    m_manualPullPosition = startSample;
}

void CEngine::setManualPullMode(bool manual)
{
    // The request is dropped without an error while anything plays, so a caller that needs to know
    // should check getManualPullMode afterwards.
    if (getIsAnythingPlaying())
        return;
    m_playingManually.store(manual, std::memory_order_release);
    if (manual) {
        // The mixer moves to the export rate first, because the start and end samples given to the
        // transport below are counted at that rate.
        setKelvorinSampleRate(m_exportSampleRate.load());
        throwIfFailed(KVTransportSetStartTime(m_transport, m_manualStartSample), "KVTransportSetStartTime");
        throwIfFailed(KVTransportSetEndTime(m_transport, m_manualEndSample), "KVTransportSetEndTime");
        if (m_previewTrack)
            previewTrack()->clearTempoState();
        // Interleaved stereo floats in this machine's own byte order.
        AudioStreamBasicDescription format {};
        format.mSampleRate = m_exportSampleRate.load();
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
        // Two channels of four bytes make eight bytes a frame, and a packet is one frame.
        format.mBytesPerPacket = 8;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = 8;
        format.mChannelsPerFrame = 2;
        format.mBitsPerChannel = 32;
        throwIfFailed(KVMixerStartProcessing(m_masterMixer, &format), "KVMixerStartProcessing");
    } else {
        throwIfFailed(KVMixerStopProcessing(m_masterMixer), "KVMixerStopProcessing");
        // setKelvorinSampleRate does not touch the cache, so the cache still holds the rate from
        // before the export, and the mixer goes back to it. Processing is stopped first.
        setKelvorinSampleRate(m_cachedMixSampleRate.load());
        resetMixer();
        clearTrackPlayState();
    }
}

bool CEngine::manualPullABuffer(double*, double* outPosition)
{
    // A negative beat at either end is refused before the playing and mode checks.
    if (m_manualStartBeat < 0.0 || m_manualEndBeat < 0.0)
        throw zeltrix::CParamException("CEngine::manualPullABuffer called with nonsensical start & end times.");
    if (getIsAnythingPlaying())
        return false;
    if (!getManualPullMode())
        throw zeltrix::CParamException("CEngine::manualPullABuffer called while m_playingManually is false.");

    // Nothing left (or an end before the start) renders nothing.
    const double remaining = std::rint(m_manualEndSample - m_manualPullPosition);
    // The remainder is rounded to whole frames, so a leftover of 0.4 of a frame counts as
    // finished.
    if (remaining <= 0.0) {
        if (outPosition)
            *outPosition = m_manualPullPosition;
        return false;
    }
    // The last pull asks for just the frames that are left, so the export ends on the end sample
    // and not on a full buffer.
    UInt32 frames = remaining < kPullBufferFrames ? static_cast<UInt32>(remaining) : kPullBufferFrames;
    AudioBufferList buffers {};
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = 2;
    buffers.mBuffers[0].mDataByteSize = static_cast<UInt32>(m_pullBuffer->getByteCount());
    buffers.mBuffers[0].mData = m_pullBuffer->getData();
    // The mixer gets the frame count and the position by address. Both are read again below, and
    // the position carries over to the next call.
    throwIfFailed(KVMixerProcess(m_masterMixer, &buffers, &frames, &m_manualPullPosition), "KVMixerProcess");
    if (outPosition)
        *outPosition = m_manualPullPosition;
    // True means there is more to pull. The last buffer also returns false although it holds
    // audio, so judge by the position whether anything was rendered. A count of zero frames ends
    // the loop even before the end sample.
    return m_manualPullPosition < m_manualEndSample && frames != 0;
}

} // namespace loop
