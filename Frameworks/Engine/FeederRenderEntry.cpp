// The render entry every engine track hands its mixer track: switches feeders
// at their cued samples, with short fades, and catches up with cues the render
// thread missed. Render thread only: no allocation, no lock but the track's try-lock.
#include <algorithm>
#include <cmath>

#include "Audio/Realtime.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CFeeder.h"
#include "Engine/SFeederSwitchData.h"

namespace loop {

namespace {

constexpr OSStatus kParamErr = paramErr;

bool isPreviewFeeder(IFeeder* feeder)
{
    auto* plain = dynamic_cast<CFeeder*>(feeder);
    return plain && plain->getIsPreviewFeeder();
}

// Beats at a sample time through the feeder's (and so its track's) tempo state.
double beatsAt(IFeeder* feeder, double sampleTime)
{
    auto* plain = dynamic_cast<CFeeder*>(feeder);
    return plain ? plain->samplesToBeatsRelative(sampleTime) : 0.0;
}

// Failed buffers are silent rather than left holding whatever the mixer had in them.
OSStatus fail(OSStatus status, UInt32 channels, UInt32 frames, Float32** buffers)
{
    if (buffers) {
        for (UInt32 channel = 0; channel < channels; ++channel) {
            if (buffers[channel])
                std::fill_n(buffers[channel], frames, 0.0f);
        }
    }
    return status;
}

OSStatus fill(IFeeder* feeder, double sampleTime, UInt32 channels, UInt32 frames, Float32** buffers)
{
    const OSStatus status = feeder->audioSupplier(sampleTime, channels, frames, buffers);
    if (status != 0)
        return fail(status, channels, frames, buffers);
    const OSStatus faded = feeder->doFadeInsAndOuts(sampleTime, channels, frames, buffers);
    return faded != 0 ? fail(faded, channels, frames, buffers) : 0;
}

// Hands the staged feeder its cue: it starts at the switch sample.
void startFeeder(IFeeder* feeder, const SFeederSwitchData& cue, double switchSample)
{
    feeder->setCueFrameTime(switchSample, cue.m_cueBeat);
    feeder->setInitialOffset(cue.m_offsetSamples, cue.m_offsetBeats);
    feeder->setPitchShift(cue.m_pitchRatio);
    feeder->setSpeedMultiplier(cue.m_speedMultiplier);
}

// It fades in only when it starts inside its audio.
void startFades(IFeeder* feeder, double offsetSamples, double start, double fadeLength)
{
    if (offsetSamples != 0.0)
        feeder->startFadeIn(start, start + fadeLength);
    else
        feeder->startFadeIn(-1.0, -1.0);
    feeder->startFadeOut(-1.0, -1.0);
}

// A switch found late starts at the buffer's start, as far into its audio as it would be by now.
void advanceByLateness(SFeederSwitchData& data, IFeeder* current, double sampleTime)
{
    const double cue = data.m_switchSample;
    data.m_offsetSamples += sampleTime - cue;
    data.m_offsetBeats += beatsAt(current, sampleTime) - beatsAt(current, cue);
}

bool switchIsDue(const SFeederSwitchData& data, double sampleTime)
{
    return data.m_nextFeeder && data.m_switchSample >= 0.0 && data.m_switchSample < sampleTime;
}

void makeNextCurrent(SFeederSwitchData& data)
{
    data.m_currentFeeder = data.m_nextFeeder;
    data.m_nextFeeder = nullptr;
    data.m_switchSample = -1.0;
}

// Drops every overdue cue that a later overdue cue follows. The latest overdue
// cue stays staged for the ordinary switch at the buffer's start, unless a cue
// that is not yet due has been staged behind it: then that feeder starts here.
void catchUp(SFeederSwitchData& data, CEngineTrack* track, double sampleTime)
{
    if (!track)
        return;
    while (true) {
        SFeederSwitchData before = data;
        makeNextCurrent(data);
        track->updateFeederSwitchData();
        if (switchIsDue(data, sampleTime))
            continue;
        if (!data.m_nextFeeder || data.m_switchSample < 0.0) {
            data = before;
            return;
        }
        IFeeder* started = data.m_currentFeeder.getPtr();
        advanceByLateness(before, started, sampleTime);
        startFeeder(started, before, sampleTime);
        startFades(started, before.m_offsetSamples, sampleTime, started->getFadeTime());
        return;
    }
}

} // namespace

OSStatus CFeeder::feederAudioSupplierHelper(
    void* context, Float64 sampleTime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean* /*isSilence*/)
{
    REALTIME;
    auto* data = static_cast<SFeederSwitchData*>(context);
    if (!data || !data->m_currentFeeder)
        return fail(kParamErr, channels, frames, buffers);
    auto* track = dynamic_cast<CEngineTrack*>(data->m_currentFeeder->getTrack());
    if (track)
        track->setFrameTimeFromCoreAudio(sampleTime);
    if (!buffers)
        return kParamErr;
    for (UInt32 channel = 0; channel < channels; ++channel) {
        if (!buffers[channel])
            return fail(kParamErr, channels, frames, buffers);
    }
    // The fades handle mono and stereo only; the mixer's tracks are stereo.
    if (channels != 1 && channels != 2)
        return fail(kParamErr, channels, frames, buffers);

    const double t = sampleTime;
    if (!data->m_nextFeeder && data->m_switchSample < 0.0 && track)
        track->updateFeederSwitchData();
    if (switchIsDue(*data, t) && !isPreviewFeeder(data->m_currentFeeder.getPtr()))
        catchUp(*data, track, t);

    if (data->m_nextFeeder && data->m_switchSample >= 0.0) {
        IFeeder* current = data->m_currentFeeder.getPtr();
        const double fadeLength = current->getFadeTime();
        if (data->m_switchSample < t) {
            if (!isPreviewFeeder(current))
                advanceByLateness(*data, current, t);
            data->m_switchSample = t;
        }
        const double b = data->m_switchSample;
        if (t + frames > b - fadeLength && b > fadeLength)
            current->startFadeOut(b - fadeLength, b);

        if (b < t + frames) {
            const std::int64_t head = std::llround(b - t);
            if (head > std::int64_t(frames))
                return fail(kParamErr, channels, frames, buffers);
            const auto h = UInt32(head);
            if (h > 0) {
                const OSStatus status = fill(current, t, channels, h, buffers);
                if (status != 0)
                    return fail(status, channels, frames, buffers);
            }
            const SFeederSwitchData cue = *data;
            makeNextCurrent(*data);
            IFeeder* incoming = data->m_currentFeeder.getPtr();
            startFeeder(incoming, cue, b);
            if (track)
                track->updateFeederSwitchData();
            startFades(incoming, cue.m_offsetSamples, t + h, fadeLength);
            Float32* rest[2] = { buffers[0] + h, channels > 1 ? buffers[1] + h : nullptr };
            const OSStatus status = fill(incoming, t + h, channels, frames - h, rest);
            return status != 0 ? fail(status, channels, frames, buffers) : 0;
        }
    }
    return fill(data->m_currentFeeder.getPtr(), t, channels, frames, buffers);
}

} // namespace loop
