#pragma once
// Reconnecting a stage to the one above it and giving it that stage's output
// format. Connections in a graph take effect only when the graph commits, so a
// stage cannot read its new input format back from its unit before then: the
// format is handed down explicitly.
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"

// Answers the module, as the stage the next one reads.
inline KVModule* KVFollowUpstream(KVModule* module, KVModule* upstream)
{
    module->ReconnectInputTo(upstream);
    const AudioStreamBasicDescription format = upstream->GetOutputFormat();
    module->SetInputFormat(format);
    module->SetOutputFormat(format);
    return module;
}

// Answers the chain's tail, as the stage the next one reads.
inline KVModule* KVFollowUpstream(KVModuleChain* chain, KVModule* upstream)
{
    chain->ReconnectInputTo(upstream);
    chain->ResyncFormatFromInput();
    const UInt32 count = chain->CountModules();
    return KVFollowUpstream(chain->GetTail(), count ? chain->GetIndexedModule(count - 1) : upstream);
}

// Hands a unit its cached parameter values again once its graph is initialised: units that
// keep values per channel kernel lose values given before those kernels existed.
inline void KVRefreshParameterValues(KVModule* module)
{
    for (UInt32 i = 0; i < module->CountParameters(); ++i) {
        KVParameter* parameter = module->GetIndexedParameter(i);
        if (parameter->GetInfo().flags & kAudioUnitParameterFlag_IsWritable)
            module->TrySetParameterValue(parameter->GetParameterID(), parameter->GetScope(), parameter->GetElement(),
                parameter->GetCurrentValue(), 0);
    }
}
