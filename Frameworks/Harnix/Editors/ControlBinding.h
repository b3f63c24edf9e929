#pragma once
// Binding of editor controls to controllers: a control element takes a
// controller's name, range, positions and texts (GConnect); a control message
// moves its controller (GSync, for shells that handle messages themselves).
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GMessage.h"

class CCTRLController;
class CPROCFXPlugIn;
class GListener;
class GPopUpMenu;

void GConnect(CPROCFXPlugIn* effect, GControl* control, GListener* listener, int controller, int key);
void GConnect(CPROCFXPlugIn* effect, GPopUpMenu* popup, GListener* listener, int controller, int key);
void GSync(CPROCFXPlugIn* effect, const GMessage& message, GControl** controls, unsigned long slotCount, bool skip);
// Puts a controller's value text, unit and value into a control element.
void GShowController(CCTRLController* controller, GControl* control, long key);
// Pushes every bound controller's position, texts and value into the controls from slot 1.
void GInitialize(CPROCFXPlugIn* effect, GControl** controls, unsigned long slotCount);

// Calls visit(control, key) for every element key of the controls from slot 1, until visit answers false.
template <class Visit> void GForEachControlKey(GControl** controls, unsigned long slotCount, Visit visit)
{
    for (unsigned long slot = 1; slot < slotCount; ++slot) {
        GControl* control = controls[slot];
        long key = 0;
        if (!control || !control->BeginControlKey(key))
            continue;
        do {
            if (!visit(control, key))
                return;
        } while (control->NextControlKey(key));
        control->EndControlKey();
    }
}
