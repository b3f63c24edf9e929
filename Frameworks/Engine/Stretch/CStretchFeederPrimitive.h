#pragma once
// An instruction record over 16-bit signed sample data.
#include "Engine/Stretch/StretchFeederPrimitiveOperations.h"

namespace loop {

class CStretchFeederPrimitive final : public StretchFeederPrimitiveOperations<short> {
public:
    ~CStretchFeederPrimitive() override;
};

} // namespace loop
