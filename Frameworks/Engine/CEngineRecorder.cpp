/*
 * Runs a recording unit inside a mixer insert chain and steers it through its parameters and
 * properties. Construction goes in a fixed order: create the unit, find the chain, then append the
 * unit and give it the client's procedure and format. Immediate start and stop set parameters,
 * while scheduled ones convert a beat to a sample time and set a property. Teardown undoes the
 * setup and clears the pointers, which later recording calls check before they do anything.
 */
#include "Engine/CEngineRecorder.h"

#include <cstdio>

#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/EngineExports.h"
#include "Engine/EngineStatus.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace loop {

namespace {

// These are the indexes by which setUpModule looks up the unit's parameters.
enum : UInt32 { kStartNowParameter = 0, kStopNowParameter = 1, kFinalGainParameter = 2 };

// The data of the recording unit's data-procedure property: two pointers, whatever their size.
struct RecordingDataProcedure {
    // The struct goes to the unit as raw bytes with its size, so the order of the two fields is
    // part of the agreement with the unit.
    EngineRecordingDataProc procedure;
    void* context;
};

} // namespace

CEngineRecorder::CEngineRecorder(CEngineTrack* track, KVTrack* mixerTrack, EngineRecordingDataProc procedure,
    void* refCon, const AudioStreamBasicDescription* format)
    : CEngineRecorder(procedure, refCon, format)
{
    m_track = track;
    m_mixerTrack = mixerTrack;
    // With no unit made, m_effectModule stays null, and that is what makes the recording calls
    // throw.
    if (!m_mixerTrack)
        return;
    // createModule cleans up after its own failure, so the teardown guard is needed only from the
    // next line on.
    createModule();
    foundation::ScopeFailure tearDown([&] { tearDownModule(); });
    throwIfFailed(KVTrackGetPostLevelInserts(m_mixerTrack, &m_chain), "KVTrackGetPostLevelInserts");
    setUpModule();
}

// The format is copied, so the caller's description need not outlive this call. A null format
// becomes an all-zero description.
CEngineRecorder::CEngineRecorder(
    EngineRecordingDataProc procedure, void* refCon, const AudioStreamBasicDescription* format)
    : m_dataProc(procedure)
    , m_refCon(refCon)
    , m_format(format ? *format : AudioStreamBasicDescription {})
{
}

CEngineRecorder::~CEngineRecorder() { tearDownModule(); }

void CEngineRecorder::createModule()
{
    ComponentDescription description { kAudioUnitType_Effect, kRecordingSubtype, kBuiltInUnitManufacturer, 0, 0 };
    OSStatus status = KVModuleCreateFromAudioUnit(&description, &m_effectModule);
    if (status != 0) {
        // A failed creation may still have set the pointer. The module is destroyed and the
        // pointer cleared before the throw, so that teardown does not destroy it a second time.
        if (m_effectModule)
            KVModuleDestroy(m_effectModule);
        m_effectModule = nullptr;
        throwIfFailed(status, "KVModuleCreateFromAudioUnit");
    }
}

void CEngineRecorder::setUpModule()
{
    // Needs m_chain and m_effectModule to be set already. A failure after this step leaves the
    // unit in the chain, and the constructors' guards then take it out.
    OSStatus status = KVModuleChainAddModule(m_chain, m_effectModule);
    if (status != 0) {
        // Not in the chain, so teardown only destroys the unit.
        m_chain = nullptr;
        throwIfFailed(status, "KVModuleChainAddModule");
    }
    throwIfFailed(KVModuleGetIndexedParameter(m_effectModule, kStartNowParameter, &m_startNowParameter),
        "KVModuleGetIndexedParameter");
    throwIfFailed(KVModuleGetIndexedParameter(m_effectModule, kStopNowParameter, &m_stopNowParameter),
        "KVModuleGetIndexedParameter");
    throwIfFailed(KVModuleGetIndexedParameter(m_effectModule, kFinalGainParameter, &m_gainParameter),
        "KVModuleGetIndexedParameter");
    // The property call is given the address and size of this local, so the two pointers travel
    // together in one call.
    RecordingDataProcedure target { m_dataProc, m_refCon };
    throwIfFailed(KVModuleSetAudioUnitProperty(m_effectModule, kAudioUnitProperty_RecordingDataProc,
                      kAudioUnitScope_Global, 0, &target, sizeof(target)),
        "KVModuleSetAudioUnitProperty");
    throwIfFailed(KVModuleSetAudioUnitProperty(m_effectModule, kAudioUnitProperty_RecordingFormat,
                      kAudioUnitScope_Global, 0, &m_format, sizeof(m_format)),
        "KVModuleSetAudioUnitProperty");
}

void CEngineRecorder::tearDownModule() noexcept
{
    // Teardown can be called more than once, for example by ownerIsInvalid and later by the
    // destructor. A constructor that throws also gets here twice, since the delegated constructor
    // has finished and the destructor therefore runs after the guard.
    if (!m_effectModule)
        return;
    // Recording stops before the unit leaves the chain. The parameter is null if setup failed
    // before finding it, and the result is ignored because teardown goes on either way.
    if (m_stopNowParameter)
        KVParameterSetCurrentValue(m_stopNowParameter, 1.0f);
    // Teardown runs in the destructor, so a refusal is reported, not thrown.
    if (m_chain) {
        // The unit has to leave the chain before it is destroyed, or the chain would still hold a
        // destroyed module.
        OSStatus status = KVModuleChainRemoveModule(m_chain, m_effectModule);
        if (status != 0)
            std::fprintf(stderr, "CEngineRecorder: KVModuleChainRemoveModule failed with %ld\n", long(status));
    }
    OSStatus status = KVModuleDestroy(m_effectModule);
    if (status != 0)
        std::fprintf(stderr, "CEngineRecorder: KVModuleDestroy failed with %ld\n", long(status));
    // Clearing the pointers turns a second teardown into a no-op and makes later recording calls
    // throw instead of using a destroyed unit.
    m_effectModule = nullptr;
    m_startNowParameter = nullptr;
    m_stopNowParameter = nullptr;
    m_gainParameter = nullptr;
    m_chain = nullptr;
}

void CEngineRecorder::ownerIsInvalid() noexcept
{
    // This has to run while the chain still exists, because teardown removes the unit from it.
    tearDownModule();
    m_mixerTrack = nullptr;
}

// The start and stop calls share this check. The gain parameter is left to setRecordingGaindB, the
// one method that uses it.
void CEngineRecorder::checkRecordingParameters() const
{
    if (!m_effectModule)
        throw zeltrix::CNullPointerException("Error: m_effectModule is null!");
    if (!m_startNowParameter)
        throw zeltrix::CNullPointerException("Error: m_startNowParameter is null!");
    if (!m_stopNowParameter)
        throw zeltrix::CNullPointerException("Error: m_stopNowParameter is null!");
}

void CEngineRecorder::startRecordingNow()
{
    checkRecordingParameters();
    throwIfFailed(KVParameterSetCurrentValue(m_startNowParameter, 1.0f), "KVParameterSetCurrentValue");
}

void CEngineRecorder::stopRecordingNow()
{
    checkRecordingParameters();
    throwIfFailed(KVParameterSetCurrentValue(m_stopNowParameter, 1.0f), "KVParameterSetCurrentValue");
}

void CEngineRecorder::setRecordingTime(AudioUnitPropertyID property, double beat)
{
    if (!m_effectModule)
        throw zeltrix::CNullPointerException("Error: m_effectModule is null!");
    // beatsToSamples is virtual: a track recorder finds the engine through its track, and the
    // master recorder asks its engine directly.
    Float64 sample = beatsToSamples(beat);
    throwIfFailed(
        KVModuleSetAudioUnitProperty(m_effectModule, property, kAudioUnitScope_Global, 0, &sample, sizeof(sample)),
        "KVModuleSetAudioUnitProperty");
}

void CEngineRecorder::scheduleRecordingStart(double beat)
{
    setRecordingTime(kAudioUnitProperty_RecordingStartTime, beat);
}

void CEngineRecorder::scheduleRecordingStop(double beat)
{
    setRecordingTime(kAudioUnitProperty_RecordingStopTime, beat);
}

void CEngineRecorder::setRecordingGaindB(float gaindB)
{
    if (!m_effectModule)
        throw zeltrix::CNullPointerException("Error: m_effectModule is null!");
    if (!m_gainParameter)
        throw zeltrix::CNullPointerException("Error: m_gainParameter is null!");
    // The unit's gain parameter is linear, so the decibels are converted first.
    throwIfFailed(KVParameterSetCurrentValue(m_gainParameter, dbToGain(gaindB)), "KVParameterSetCurrentValue");
}

double CEngineRecorder::beatsToSamples(double beat)
{
    if (!m_track)
        throw zeltrix::CNullPointerException("Error: m_track is null!");
    // The engine is looked up on each call and not stored, because a track may no longer have one.
    CEngine* anOwningEngine = m_track->getOwningEngine();
    if (!anOwningEngine)
        throw zeltrix::CNullPointerException("Error: anOwningEngine is null!");
    return anOwningEngine->beatsToSamplesWithTempoMap(beat);
}

} // namespace loop
