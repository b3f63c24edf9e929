#pragma once
// Linear gain in the engine, decibels in the interface.
#include "Engine/CEngineParameterValueConverter.h"

namespace loop {

class CEPVGainConverter : public CEngineParameterValueConverter {
public:
    void EngineToUI(float* ioValue) override;
    void UIToEngine(float* ioValue) override;
    void EngineToUIMeasurementUnit(unsigned long* ioUnit) override;
};

} // namespace loop
