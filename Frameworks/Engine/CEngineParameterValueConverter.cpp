/*
 * Picks a converter in two steps: a parameter's unit suggests a converter type, and the type is
 * then made into a converter object.
 */
#include "Engine/CEngineParameterValueConverter.h"

#include "Engine/CEPVGainConverter.h"
#include "Engine/CEPVPanConverter.h"

namespace loop {

EValueConverter CEngineParameterValueConverter::suggestValueConverterType(unsigned long unit)
{
    switch (unit) {
    case kUnitLinearGain:
        return kValueConverterGain;
    case kUnitPan:
        return kValueConverterPan;
    // Units without a converter, decibels among them, are shown as the engine reports them.
    default:
        return kValueConverterNone;
    }
}

std::unique_ptr<CEngineParameterValueConverter> CEngineParameterValueConverter::makeValueConverter(EValueConverter type)
{
    switch (type) {
    case kValueConverterGain:
        return std::make_unique<CEPVGainConverter>();
    case kValueConverterPan:
        return std::make_unique<CEPVPanConverter>();
    // A null result is valid: CEngineParameter then passes values through unchanged.
    default:
        return nullptr;
    }
}

} // namespace loop
