/*
 * Builds a recorder on the master mixer's post-level inserts, using the base class for the unit
 * itself and the engine directly for beat conversion.
 */
#include "Engine/CEngineMasterRecorder.h"

#include "Engine/CEngine.h"
#include "Engine/EngineStatus.h"
#include "Foundation/ScopeGuard.h"

namespace loop {

CEngineMasterRecorder::CEngineMasterRecorder(CEngine* engine, KVMixer* mixer, EngineRecordingDataProc procedure,
    void* refCon, const AudioStreamBasicDescription* format)
    : CEngineRecorder(procedure, refCon, format)
    , m_engine(engine)
{
    // The unit comes first and the chain second, because setUpModule needs both.
    createModule();
    foundation::ScopeFailure tearDown([&] { tearDownModule(); });
    throwIfFailed(KVMixerGetPostLevelInserts(mixer, &m_chain), "KVMixerGetPostLevelInserts");
    setUpModule();
}

double CEngineMasterRecorder::beatsToSamples(double beat)
{
    if (!m_engine)
        throw zeltrix::CNullPointerException("Error: m_engine is null!");
    // There is no track to ask here, so the base version would throw.
    return m_engine->beatsToSamplesWithTempoMap(beat);
}

} // namespace loop
