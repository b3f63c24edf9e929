#pragma once
// The first-order high shelf: frequencies above the corner raised or lowered by the gain.
#include "Harnix/EQ/CFirstOrderShelf.h"

class CHiShelf : public CFirstOrderShelf {
public:
    CHiShelf()
        : CFirstOrderShelf(Kind::High)
    {
    }
};
