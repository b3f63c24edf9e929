#pragma once
// The low-pass cut filter: 1 to 12 first-order sections above the set frequency.
#include "Harnix/EQ/CCutFilter.h"

class CLowPass : public CCutFilter {
public:
    CLowPass()
        : CCutFilter(Kind::LowPass)
    {
    }
};
