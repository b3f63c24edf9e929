#pragma once
// Taps the whole mix at the end of the master's post-level insert chain; the
// exporter collects the mixed audio through it.
#include "Engine/CEngineRecorder.h"

namespace loop {

class CEngine;

class CEngineMasterRecorder : public CEngineRecorder {
public:
    CEngineMasterRecorder(CEngine* engine, KVMixer* mixer, EngineRecordingDataProc procedure, void* refCon,
        const AudioStreamBasicDescription* format);

    double beatsToSamples(double beat) override;

private:
    CEngine* m_engine;
};

} // namespace loop
