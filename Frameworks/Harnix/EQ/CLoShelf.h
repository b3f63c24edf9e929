#pragma once
// The first-order low shelf: frequencies below the corner raised or lowered by the gain.
#include "Harnix/EQ/CFirstOrderShelf.h"

class CLoShelf : public CFirstOrderShelf {
public:
    CLoShelf()
        : CFirstOrderShelf(Kind::Low)
    {
    }
};
