#pragma once
// A peak readout of a level meter's editor: a value field that shows "<number>
// <unit>" and cannot be typed into. A click, or Return or Space while it has
// the keyboard, asks the editor to start the hold afresh: it sends a message
// of its own id with the flag set. The number is drawn as large as the field
// allows (from the field's size down to 8 pixels), the unit smaller after it,
// on a dark field; the text the control holds is unchanged.
#include "Strennic/Controls/GEdit.h"

class PeakReadout : public GEdit {
public:
    using GEdit::GEdit;

    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    bool KeyDown(long character, long modifiers) override;
    void Draw(QPainter& painter) override;
};
