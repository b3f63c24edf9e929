#pragma once
// The second-order high shelf with a shelf slope; gains from -30 to +18 dB.
#include "Harnix/EQ/CSecondOrderShelf.h"

class CHiShelf2 : public CSecondOrderShelf {
public:
    CHiShelf2()
        : CSecondOrderShelf(Kind::High)
    {
    }
};
