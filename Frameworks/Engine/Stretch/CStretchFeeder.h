#pragma once
// Plays a looping section in time with the engine's tempo without changing its
// pitch: the loop is cut at its transients and each slice is played through a
// short instruction list that lasts exactly the slice's share of the loop at
// the current tempo. A pitch ratio other than 1 stretches the stream by that
// ratio and resamples it back to the same duration.
#include <cstdint>
#include <vector>

#include "Engine/CFeeder.h"
#include "Engine/Stretch/StretchSliceRenderer.h"

namespace loop {

class CStretchFeeder : public CFeeder {
public:
    // Stretched frames the pitched path keeps from one block for the next.
    static constexpr std::size_t kCarryFrames = 8;
    // Stretched frames each of the pitched path's two scratch buffers holds; longer blocks render in parts.
    static constexpr std::size_t kPitchBufferFrames = 4096;
    // Pitch ratios the pitched path plays; others play silence.
    static constexpr double kLowestPitchRatio = 1.0 / 16.0;
    static constexpr double kHighestPitchRatio = 16.0;

    // The integer is not used.
    CStretchFeeder(const CAudioSectionRef& section, IEngineTrack* track, int unused = 0);
    // Takes the plain feeder's state of the given feeder, and its stretch state when it is a stretching
    // feeder; the instruction table is made by the reload that follows.
    explicit CStretchFeeder(const IFeederRef& feeder);
    ~CStretchFeeder() override;

    // Only stores the flag.
    void setStretchingState(bool stretching) override;
    OSStatus audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers) override;
    // As the plain feeder, then the stretcher starts afresh.
    void setPlayheadToSample(double sample) override;
    void setInitialOffset(double offsetSamples, double offsetBeats) override;
    // Parser, data and transients again, the data converted to the engine's rate and loaded whole.
    // Throws zeltrix::CException for a loop that cannot be stretched: no transients, all of them at zero,
    // or no beats.
    void reloadFromAudioSource() override;
    // The new rate's data and length, and the stretcher made over them.
    void setTrackInputSampleRate(double rate) override;
    // The stream goes on from the replaced feeder's start, at the same beat; after a plain feeder,
    // which has played since its cue, from the cue. The lists start afresh where the stream is.
    void takeOverFrom(const CFeeder& replaced) override;

    virtual void clearFeederInstanceData();

protected:
    // Whether the engine's tempo holds still, which lets a slice at its own length be resampled.
    virtual bool engineTempoIsConstant();

    double m_stretchedLoopLength = 0.0;
    // Slices, instruction lists and their progress.
    StretchSliceRenderer m_slices;
    double m_startSourcePosition = -1.0;
    // The stream's start is placed at the cue when it renders first, not where it renders first.
    bool m_streamFromCue = false;
    float m_carryLeft[kCarryFrames] = {};
    float m_carryRight[kCarryFrames] = {};
    std::int64_t m_carryStart = 0;
    std::int64_t m_carryEnd = 0;
    double m_lastPitchRatio = 1.0;
    bool m_isFloat = false;
    std::vector<float> m_pitchBufferL;
    std::vector<float> m_pitchBufferR;
    // The loop's converted samples the lists read, loaded whole at reload.
    const void* m_sampleData = nullptr;

private:
    void makeStretcher();
    bool sampleDataInPlace();
    void renderStretchedLoop(double sampleTime, unsigned long frames, float* left, float* right, float tempo);
    void renderPitched(double position, unsigned long frames, float* left, float* right, double loopLength);
    void renderPitchedPart(double position, unsigned long frames, float* left, float* right, double loopLength);
};

using CStretchFeederRef = zeltrix::CSharedObjectRef<CStretchFeeder>;

} // namespace loop
