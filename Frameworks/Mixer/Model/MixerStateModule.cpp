/*
 * Saves a module as a property list holding its component description and, in parameter order, its
 * parameter values, and restores it from such a list. Reading goes in that order for a reason:
 * Initialize opens the described unit and builds the parameter list, and the stored values can
 * then be handed out by position.
 */
#include "Foundation/PropertyList.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Model/RequireText.h"

namespace {
const char* const kMixerStateModuleSource = "Model/Module";
} // namespace

foundation::PropertyList KVModule::Serialize()
{
    foundation::PropertyList dictionary = foundation::PropertyList::dictionary();
    CFDictionaryPutAs(dictionary, "description", KVStoreComponentDescription(mDescriptor));
    // Without parameters the key is left out, and Deserialize then stops after the description.
    if (CountParameters() > 0) {
        foundation::PropertyList values = foundation::PropertyList::array();
        for (auto& parameter : mParameters)
            CFArrayPutNumber(values, parameter->GetCurrentValue());
        dictionary.set("parameter-values", std::move(values));
    }
    return dictionary;
}

void KVModule::Deserialize(const foundation::PropertyList& state)
{
    const auto& data = CFDictionaryGet(state, "description", KVStateValueType::Data);
    Initialize(KVLoadComponentDescription(CFDataGetAs<KVStoredComponentDescription>(data)));
    const foundation::PropertyList* parameterarray
        = CFDictionaryFind(state, "parameter-values", KVStateValueType::Array);
    if (!parameterarray)
        return;
    // Values are stored without parameter ids, so unequal counts can't be paired and are refused
    // before any value is set.
    KVRequireText(CountParameters() == parameterarray->count(), paramErr,
        "CountParameters() == static_cast<ItemCount>(CFArrayGetCount(parameterarray))", kMixerStateModuleSource);
    for (UInt32 i = 0; i < CountParameters(); ++i)
        mParameters[i]->SetCurrentValue(KVStateRealToFloat(CFArrayGetNumber<Float64>(*parameterarray, i)));
}
