#pragma once
// The second-order low shelf with a shelf slope; gains from -18 to +18 dB.
#include "Harnix/EQ/CSecondOrderShelf.h"

class CLoShelf2 : public CSecondOrderShelf {
public:
    CLoShelf2()
        : CSecondOrderShelf(Kind::Low)
    {
    }
};
