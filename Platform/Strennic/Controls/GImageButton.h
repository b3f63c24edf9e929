#pragma once
// A button drawn from image slot 0: from a strip, the frame of its state
// (off, on, pressed) in the row of its value; from a single picture per state,
// slot 0 off, 1 pressed, 2 on.
#include "Strennic/Controls/GButton.h"

class GImageButton : public GButton {
public:
    GImageButton(GView* parent, const TInfo& info, TBehavior behavior)
        : GButton(parent, info, behavior)
    {
    }
    void Draw(QPainter& painter) override;
    bool AcceptsFocus() const override { return GetBehavior() != kIndicator && GControl::AcceptsFocus(); }
};
