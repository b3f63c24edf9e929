/*
 * Queries mixer chains and meter units by index and turns failed status codes into exceptions,
 * except where a status is an expected answer: a unit without a tail property, or the end of a
 * meter's parameters. No state is kept between calls.
 */
#include "Engine/InsertChainReadings.h"

#include "Engine/EngineExports.h"
#include "Engine/EngineStatus.h"

namespace loop {

double insertChainTailTime(KVModuleChain* chain)
{
    UInt32 count = 0;
    throwIfFailed(KVModuleChainCountModules(chain, &count), "KVModuleChainCountModules");
    double total = 0.0;
    for (UInt32 i = 0; i < count; ++i) {
        KVModule* module = nullptr;
        throwIfFailed(KVModuleChainGetIndexedModule(chain, i, &module), "KVModuleChainGetIndexedModule");
        Float64 tail = 0.0;
        UInt32 size = sizeof(tail);
        OSStatus status = KVModuleGetAudioUnitProperty(
            module, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail, &size);
        // Without this test a unit lacking the property would throw and lose the whole sum; tails
        // of 0.5 s, none and 2 s add up to 2.5.
        if (status == kAudioUnitErr_InvalidProperty)
            continue;
        throwIfFailed(status, "KVModuleGetAudioUnitProperty");
        total += tail;
    }
    return total;
}

void readMeterLevels(
    KVModule* meterModule, bool meterEnabled, int* ioCount, float* outLevelsDb, const char* countMessage)
{
    if (!outLevelsDb)
        throw zeltrix::CNullPointerException("Error: outMeterLevelArray is null!");
    if (!ioCount)
        throw zeltrix::CNullPointerException("Error: ioCount is null!");
    if (*ioCount <= 0)
        throw zeltrix::CParamException("%s", countMessage);
    if (!meterEnabled || !meterModule) {
        for (int i = 0; i < *ioCount; ++i)
            outLevelsDb[i] = 0.0f;
        return;
    }
    int filled = 0;
    for (; filled < *ioCount; ++filled) {
        KVParameter* parameter = nullptr;
        // A failed lookup ends the list instead of throwing: with room for 8 levels and a unit of
        // 2 parameters, the loop stops at index 2 and the caller gets a count of 2.
        if (KVModuleGetIndexedParameter(meterModule, UInt32(filled), &parameter) != 0)
            break;
        Float32 value = 0.0f;
        throwIfFailed(
            KVParameterGetCurrentValueFromAudioUnit(parameter, &value), "KVParameterGetCurrentValueFromAudioUnit");
        outLevelsDb[filled] = GainTodB(value);
    }
    *ioCount = filled;
}

} // namespace loop
