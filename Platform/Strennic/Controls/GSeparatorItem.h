#pragma once
// A line between groups of menu entries; it cannot be chosen.
#include "Strennic/Controls/GMenuItem.h"

class GSeparatorItem : public GMenuItem {
public:
    explicit GSeparatorItem(long number)
        : GMenuItem("-", number)
    {
        Enable(false);
    }
    bool IsSeparator() const override { return true; }
};
