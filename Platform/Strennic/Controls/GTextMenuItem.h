#pragma once
// A menu entry the user can choose; choosing it selects its number.
#include "Strennic/Controls/GMenuItem.h"

class GTextMenuItem : public GMenuItem {
public:
    GTextMenuItem(const char* text, long number)
        : GMenuItem(text, number)
    {
    }
};
