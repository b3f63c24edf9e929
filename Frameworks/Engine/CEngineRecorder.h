#pragma once
// Taps a track with the mixer's recording unit at the end of its post-fader
// insert chain; the unit converts what passes into the client's format and
// hands it to the client's data procedure on the render thread.
#include "Engine/IEngineRecorder.h"
#include "Mixer/API/MixerAPI.h"

namespace loop {

class CEngineTrack;

class CEngineRecorder : public IEngineRecorder {
public:
    // Without a mixer track no unit is made, and every recording call throws.
    CEngineRecorder(CEngineTrack* track, KVTrack* mixerTrack, EngineRecordingDataProc procedure, void* refCon,
        const AudioStreamBasicDescription* format);
    // Stops recording and takes the unit out of its chain.
    ~CEngineRecorder() override;

    void startRecordingNow() override;
    void stopRecordingNow() override;
    void scheduleRecordingStart(double beat) override;
    void scheduleRecordingStop(double beat) override;
    void setRecordingGaindB(float gaindB) override;

    // The sample time of a beat on the owning engine's tempo map, playing or not.
    virtual double beatsToSamples(double beat);
    // The chain is about to go with its track or mixer: stops recording and takes the unit out while both
    // exist, after which every recording call throws as for a recorder without a unit.
    void ownerIsInvalid() noexcept;

protected:
    // For the master recorder: no track; the subclass finds its chain and calls setUpModule.
    CEngineRecorder(EngineRecordingDataProc procedure, void* refCon, const AudioStreamBasicDescription* format);
    // Opens the recording unit; throws when it cannot be made.
    void createModule();
    // Appends the unit to the chain and hands it the data procedure and format.
    void setUpModule();
    // Takes the unit out of its chain and destroys it; never throws.
    void tearDownModule() noexcept;
    void checkRecordingParameters() const;
    void setRecordingTime(AudioUnitPropertyID property, double beat);

    CEngineTrack* m_track = nullptr;
    KVTrack* m_mixerTrack = nullptr;
    KVModule* m_effectModule = nullptr;
    KVModuleChain* m_chain = nullptr;
    KVParameter* m_startNowParameter = nullptr;
    KVParameter* m_stopNowParameter = nullptr;
    KVParameter* m_gainParameter = nullptr;
    EngineRecordingDataProc m_dataProc;
    void* m_refCon;
    AudioStreamBasicDescription m_format;
};

} // namespace loop
