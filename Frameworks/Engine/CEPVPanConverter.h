#pragma once
// Pan -1..1 in the engine, whole steps of -100..100 in the interface.
#include "Engine/CEngineParameterValueConverter.h"

namespace loop {

class CEPVPanConverter : public CEngineParameterValueConverter {
public:
    void EngineToUI(float* ioValue) override;
    void UIToEngine(float* ioValue) override;
};

} // namespace loop
