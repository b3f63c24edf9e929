#pragma once
// An instruction record over 32-bit float sample data.
#include "Engine/Stretch/StretchFeederPrimitiveOperations.h"

namespace loop {

class CStretchFeederPrimitiveFloat final : public StretchFeederPrimitiveOperations<float> {
public:
    ~CStretchFeederPrimitiveFloat() override;
};

} // namespace loop
