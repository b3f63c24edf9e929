/*
 * Makes an editor's root view and passes events to it. Null events double as the idle tick on
 * which changed controller values reach the controls.
 */
#include "Harnix/Editors/LegacyEditor.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Views/GBaseView.h"

long GCreateBase(GBaseView*& root, long x, long y, long width, long height, GWindow* window, long)
{
    GView::TInfo info;
    CREATE_INFO(info, 0, x, y, width, height, false, false, true, true, false, false);
    root = GBaseView::Create(info);
    if (!root)
        throw GSysMemoryException();
    root->SetWindowPtr(window);
    return 0;
}

long GEvent(
    CPROCFXPlugIn* effect, GBaseView* root, const GEventRecord* event, GControl** controls, unsigned long slotCount)
{
    if (!root)
        return -1;
    if (!event)
        return 0;
    root->HandleEvent(*event);
    // Key records leave here, after the root has handled them, so they never start a
    // synchronisation.
    if (event->what == GEventRecord::kKeyDown || event->what == GEventRecord::kKeyUp)
        return -2;
    if (event->what != GEventRecord::kNullEvent || !effect || !controls || !effect->GetEditorSyncPending())
        return 0;
    GForEachControlKey(controls, slotCount, [effect](GControl* control, long key) {
        // The control's user value for a key holds its controller number; 0 means no controller.
        const long index = control->GetControlUser(key);
        CCTRLController* c = index ? effect->GetController(static_cast<int>(index)) : nullptr;
        if (c && control->SetControlPos(c->GetFaderPosition(), key))
            GShowController(c, control, key);
        return true;
    });
    // Cleared after the whole table has been walked, and before the redraw.
    effect->ClearEditorSyncPending();
    root->Update(false, 0, true);
    return 0;
}
