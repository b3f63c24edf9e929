#pragma once
// Translates between a parameter's engine values (linear gain, pan -1..1) and
// the values the interface shows (decibels, pan -100..100).
#include <memory>

namespace loop {

enum EValueConverter : int {
    kValueConverterNone = 0,
    kValueConverterGain = 1,
    kValueConverterPan = 2,
};

class CEngineParameterValueConverter {
public:
    // Audio-unit parameter units the converters know.
    static constexpr unsigned long kUnitDecibels = 13;
    static constexpr unsigned long kUnitLinearGain = 14;
    static constexpr unsigned long kUnitPan = 18;

    virtual ~CEngineParameterValueConverter() = default;

    virtual void EngineToUI(float* ioValue) = 0;
    virtual void UIToEngine(float* ioValue) = 0;
    // The unit the interface shows; by default the engine's own.
    virtual void EngineToUIMeasurementUnit(unsigned long* /*ioUnit*/) { }

    static EValueConverter suggestValueConverterType(unsigned long unit);
    // Null for kValueConverterNone (and for any value it does not know).
    static std::unique_ptr<CEngineParameterValueConverter> makeValueConverter(EValueConverter type);
};

} // namespace loop
