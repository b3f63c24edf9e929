/*
 * Ties control elements to an effect's controllers in both directions. GConnect wraps a controller
 * in a value object and hands it to one key of a control; a popup also receives one entry per
 * position. After that, GInitialize refreshes bound elements from their controllers, and GSync
 * carries a control message back to the controller. Both find the controller through the element's
 * user number, where 0 means unbound, so GConnect has to run first.
 */
#include "Harnix/Editors/ControlBinding.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Controllers/CCTRLMenu.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GSeparatorItem.h"
#include "Strennic/Controls/GTextMenuItem.h"
#include "Strennic/Core/GSysMemoryException.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int kTextSize = 256;
constexpr int kUnitSize = 32;

// A typed text: a number goes through the controller's own parser; any other
// text must name one of its positions (a menu entry), or it is refused.
bool ParseTyped(CCTRLController* controller, const char* typed, long& position)
{
    if (!typed)
        return false;
    char* end = nullptr;
    // The conversion only tests for a leading number: "12 dB" moves end and goes to the
    // controller's parser, while "Hall" leaves end at typed and falls through to the name search.
    std::strtod(typed, &end);
    if (end != typed)
        return controller->MapStringToFaderPos(typed, position) != 0;
    char text[kTextSize];
    // GetRange() is the highest position, not a count, so a range of 3 compares four texts. The
    // first match wins, and position stays untouched without one.
    for (long k = 0; k <= controller->GetRange(); ++k) {
        controller->GetValueString(text, kTextSize, k);
        if (text[0] && strcasecmp(text, typed) == 0) {
            position = k;
            return true;
        }
    }
    return false;
}

// A value for the controller, with its texts and a parser for typed values.
GRP<GValue> MakeValue(CPROCFXPlugIn* effect, CCTRLController* controller, int index)
{
    char unit[kUnitSize];
    controller->GetUnitString(unit, kUnitSize);
    GRP<GValue> value = GValue::Create(controller->GetName(), unit, 0, 0, controller->GetRange(), 0);
    if (!value)
        throw GSysMemoryException();
    const long position = controller->GetFaderPosition();
    // GSync and GInitialize look the controller up by this number.
    value->SetUser(index);
    value->SetPosition(position);
    value->SetDefaultPos(effect->GetPresetFaderPos(index));
    char text[kTextSize];
    controller->GetValueString(text, kTextSize, position);
    value->SetValueText(text);
    value->SetUnitText(unit);
    // The parser keeps the bare controller pointer, so the controller must outlive every use of
    // this value's parser.
    value->SetTextToPosition([controller](const char* typed, long& p) { return ParseTyped(controller, typed, p); });
    return value;
}

float FloatValue(CCTRLController* controller)
{
    float value = 0.0f;
    return controller->GetValue(value) ? value : 0.0f;
}

} // namespace

void GConnect(CPROCFXPlugIn* effect, GControl* control, GListener* listener, int controller, int key)
{
    if (!control)
        return;
    // The listener is added before the controller is checked, so a control with controller 0 still
    // reports to it.
    if (listener)
        control->AddListener(listener);
    if (controller == 0 || !effect)
        return;
    CCTRLController* c = effect->GetController(controller);
    if (!c)
        return;
    GRP<GValue> value = MakeValue(effect, c, controller);
    control->SetControlPtr(value.Get(), key);
    control->SetControlUserFloat(FloatValue(c), key);
    c->SetDirty(false);
}

void GConnect(CPROCFXPlugIn* effect, GPopUpMenu* popup, GListener* listener, int controller, int key)
{
    if (!popup || controller == 0 || !effect)
        return;
    if (listener)
        popup->AddListener(listener);
    CCTRLController* c = effect->GetController(controller);
    if (!c)
        return;
    GRP<GValue> value = MakeValue(effect, c, controller);
    popup->SetControlPtr(value.Get(), key);
    popup->SetControlUserFloat(FloatValue(c), key);
    popup->SetControlDefaultPos(effect->GetPresetFaderPos(controller), key);
    // Without a type 6 controller that really is a CCTRLMenu, entries get no short text and keep
    // their default enabling.
    auto* menu = c->GetType() == 6 ? dynamic_cast<CCTRLMenu*>(c) : nullptr;
    char text[kTextSize];
    char unit[kUnitSize];
    c->GetUnitString(unit, kUnitSize);
    for (long k = 0; k <= c->GetRange(); ++k) {
        c->GetValueString(text, kTextSize, k);
        std::string item = text;
        // The unit is joined before the separator test: "-" with unit "dB" becomes "- dB", which
        // the "- " prefix below still recognises. A leading "--" gives a normal entry showing a
        // single dash.
        if (unit[0])
            item += std::string(" ") + unit;
        GMenuItem* entry = nullptr;
        if (item == "-" || item.rfind("- ", 0) == 0)
            entry = new GSeparatorItem(k);
        else if (item.rfind("--", 0) == 0)
            entry = new GTextMenuItem("-", k);
        else
            entry = new GTextMenuItem(item.c_str(), k);
        if (menu) {
            if (const char* shortText = menu->GetShortValueString(k))
                entry->SetShortText(shortText);
            if (!entry->IsSeparator())
                entry->Enable(menu->GetEntryEnabled(k) != 0);
        }
        popup->AddItem(entry);
    }
    popup->SetControlPos(c->GetFaderPosition(), key);
    c->SetDirty(false);
}

void GSync(CPROCFXPlugIn* effect, const GMessage& message, GControl** controls, unsigned long slotCount, bool skip)
{
    if (skip || !effect || !controls)
        return;
    // The message's kind is the table slot. Slot 0 is refused and slotCount is exclusive, so a
    // count of 8 admits 1 to 7.
    if (message.kind < 1 || message.kind >= static_cast<long>(slotCount))
        return;
    GControl* control = controls[message.kind];
    if (!control)
        return;
    const long index = control->GetControlUser(message.id);
    if (index == 0 || index >= effect->GetNumControllers())
        return;
    CCTRLController* c = effect->GetController(static_cast<int>(index));
    // Setting only a differing position keeps a message that merely repeats the controller's state
    // from setting it again.
    if (c && c->GetFaderPosition() != message.value)
        c->SetFaderPosition(message.value, 1);
}

void GShowController(CCTRLController* controller, GControl* control, long key)
{
    char text[kTextSize];
    char unit[kUnitSize];
    const long position = controller->GetFaderPosition();
    controller->GetValueString(text, kTextSize, position);
    controller->GetUnitString(unit, kUnitSize);
    control->SetControlValueText(text, key);
    control->SetControlUnitText(unit, key);
    control->SetControlUserFloat(FloatValue(controller), key);
}

void GInitialize(CPROCFXPlugIn* effect, GControl** controls, unsigned long slotCount)
{
    if (!effect || !controls)
        return;
    // A control bound to a controller the effect does not have ends the pass.
    GForEachControlKey(controls, slotCount, [effect](GControl* control, long key) {
        const long index = control->GetControlUser(key);
        if (index == 0)
            return true;
        CCTRLController* c = effect->GetController(static_cast<int>(index));
        if (!c)
            return false;
        // The position is pushed here because GShowController transfers only texts and value.
        control->SetControlPos(c->GetFaderPosition(), key);
        GShowController(c, control, key);
        return true;
    });
}
