#pragma once
// The high-pass cut filter: 1 to 12 first-order sections below the set frequency.
#include "Harnix/EQ/CCutFilter.h"

class CHighPass : public CCutFilter {
public:
    CHighPass()
        : CCutFilter(Kind::HighPass)
    {
    }
};
