/*
 * Holds the delay shells' common helpers, which pass over missing controllers or displays and give
 * a delay of 0 for a tempo that is not positive.
 */
#include "Harnix/Delay/Shells/DelayShellParts.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/PlugIn/CPROCPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GEdit.h"

#include <cstdio>

namespace delayshell {

void CoupleCuts(CPROCPlugIn& plugIn, int highCut, int lowCut)
{
    CCTRLController* high = plugIn.GetController(highCut);
    CCTRLController* low = plugIn.GetController(lowCut);
    // Checked before either call, so the cuts are coupled both ways or not at all.
    if (!high || !low)
        return;
    high->SetPartner(low, 1);
    low->SetPartner(high, 0);
}

float NoteMilliseconds(float groove, float note, float tempo)
{
    return tempo > 0.0f ? NoteFigure(groove, note) / tempo : 0.0f;
}

void FitDisplay(GControl* display)
{
    // The cast gives null for a null display as well as for another control type.
    if (auto* edit = dynamic_cast<GEdit*>(display))
        edit->SetSize(9.0f);
}

// The format must take exactly one double; text beyond 31 characters is cut off.
void ShowDelay(GControl* display, const char* format, float milliseconds)
{
    if (!display)
        return;
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<double>(milliseconds));
    display->SetControlValueText(text, 0);
    display->Redraw(0, 0);
}

} // namespace delayshell
