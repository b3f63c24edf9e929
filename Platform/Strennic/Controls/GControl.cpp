/*
 * Keeps a view's values in an ordered map of elements by key, and turns key and wheel input into
 * position changes. Getters answer an absent key with a default and leave the map alone, while
 * setters that use ElementFor create the element on first use. Input goes through StepTo, which
 * brackets UserSetPos with step messages. UserSetPos broadcasts only if SetControlPos reports a
 * change, and a direct call to SetControlPos broadcasts nothing itself.
 */
#include "Strennic/Controls/GControl.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GFxColor.h"

#include <algorithm>
#include <cmath>

GControl::GControl(GView* parent, const TInfo& info)
    : GView(parent, info)
{
}

GControl::Element& GControl::ElementFor(long key)
{
    // The lookup inserts an entry before its value exists. If creation fails, the entry stays
    // behind without a value, which Find treats as absent.
    Element& element = m_elements[key];
    if (!element.value) {
        GValue* value = GValue::Create("", "", 0, 0, DefaultMaxPos(), 0);
        if (!value)
            throw GSysMemoryException();
        element.value = value;
    }
    return element;
}

const GControl::Element* GControl::Find(long key) const
{
    auto it = m_elements.find(key);
    return it == m_elements.end() || !it->second.value ? nullptr : &it->second;
}

void GControl::SetControlPtr(GValue* value, long key)
{
    // A null value removes the whole element, its hidden user included. Replacing one value with
    // another keeps the hidden user.
    if (!value) {
        m_elements.erase(key);
    } else {
        m_elements[key].value = value;
        PositionChanged(key);
    }
    Redraw();
}

GValue* GControl::GetControlPtr(long key) const
{
    const Element* e = Find(key);
    return e ? e->value.Get() : nullptr;
}

long GControl::GetControlUser(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetUser() : 0;
}

long GControl::GetControlHiddenUser(long key) const
{
    auto it = m_elements.find(key);
    return it == m_elements.end() ? 0 : it->second.hiddenUser;
}

void GControl::SetControlHiddenUser(long user, long key) { ElementFor(key).hiddenUser = user; }

bool GControl::HasControlUser(long user, long* key) const
{
    // Zero stands for no user. Without this test it would match elements whose hidden user was
    // never set.
    if (user == 0)
        return false;
    for (const auto& [k, e] : m_elements) {
        if ((e.value && e.value->GetUser() == user) || e.hiddenUser == user) {
            if (key)
                *key = k;
            return true;
        }
    }
    return false;
}

long GControl::GetControlUserFromPoint(long x, long y) const
{
    const GGeoPoint<long> local = ToLocal({ x, y });
    if (!GetFrame().Offset(-GetFrame().left, -GetFrame().top).Contains(local.x, local.y))
        return 0;
    const long key = ElementAt(local);
    const long user = GetControlUser(key);
    // The visible user wins, and the hidden one answers only when that is 0.
    return user ? user : GetControlHiddenUser(key);
}

void GControl::SetControlUserFloat(float value, long key) { ElementFor(key).value->SetFloat(value); }

float GControl::GetControlUserFloat(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetFloat() : 0.0f;
}

void GControl::SetControlValueText(const char* text, long key)
{
    GValue* value = ElementFor(key).value.Get();
    // A null text counts as empty here, and an unchanged text returns before the redraw.
    if (value->GetValueText() == (text ? text : ""))
        return;
    value->SetValueText(text);
    Redraw();
}

void GControl::SetControlUnitText(const char* text, long key)
{
    GValue* value = ElementFor(key).value.Get();
    if (value->GetUnitText() == (text ? text : ""))
        return;
    value->SetUnitText(text);
    Redraw();
}

const char* GControl::GetControlValueText(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetValueText().c_str() : "";
}

const char* GControl::GetControlUnitText(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetUnitText().c_str() : "";
}

void GControl::SetControlDefaultPos(long position, long key) { ElementFor(key).value->SetDefaultPos(position); }

void GControl::SetControlMinPos(long position, long key)
{
    ElementFor(key).value->SetMinPos(position);
    Redraw();
}

void GControl::SetControlMaxPos(long position, long key)
{
    ElementFor(key).value->SetMaxPos(position);
    Redraw();
}

long GControl::GetControlPos(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetPosition() : 0;
}

long GControl::GetControlMinPos(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetMinPos() : 0;
}

long GControl::GetControlMaxPos(long key) const
{
    const Element* e = Find(key);
    // An absent key reports the same maximum that ElementFor gives a new value.
    return e ? e->value->GetMaxPos() : DefaultMaxPos();
}

long GControl::GetControlDefaultPos(long key) const
{
    const Element* e = Find(key);
    return e ? e->value->GetDefaultPos() : 0;
}

long GControl::SetControlPos(long position, long key, long, long, long, bool redraw)
{
    // A refused position returns 0 before PositionChanged and the redraw, which is also how
    // UserSetPos knows to stay silent.
    if (!ElementFor(key).value->SetPosition(position))
        return 0;
    PositionChanged(key);
    if (redraw)
        Redraw();
    return 1;
}

bool GControl::BeginControlKey(long& key) const
{
    if (m_elements.empty())
        return false;
    key = m_elements.begin()->first;
    return true;
}

bool GControl::NextControlKey(long& key) const
{
    // Searches for the next larger key, so a walk can go on even if the current key has been
    // removed: with keys 0, 2 and 5, both 2 and 3 lead to 5.
    auto it = m_elements.upper_bound(key);
    if (it == m_elements.end())
        return false;
    key = it->first;
    return true;
}

void GControl::SetColor(long hue, long name)
{
    m_lHue = hue;
    m_lName = name;
    Redraw();
}

GRGB GControl::GetTint() const { return GetFxHueColor(m_lHue, m_lName); }

bool GControl::UserSetPos(long key, long position)
{
    if (!SetControlPos(position, key))
        return false;
    // The position is read back from the value instead of repeating the one requested.
    GMessage message { GetID(), key, GetControlPos(key), GetControlUserFloat(key), false };
    Broadcast(message);
    return true;
}

void GControl::SendGesture(long kind, long key)
{
    // The kind takes the first field here, so the ID and key sit one field later than in the
    // message from UserSetPos.
    GMessage message { kind, GetID(), key, 0.0f, false };
    Broadcast(message);
}

// The end message is sent even if nothing moved, so each begin has its partner.
bool GControl::StepTo(long key, long position)
{
    SendGesture(GMessage::kStepBegin, key);
    const bool moved = UserSetPos(key, position);
    SendGesture(GMessage::kStepEnd, key);
    return moved;
}

float GControl::Fraction(long key) const
{
    const long lo = GetControlMinPos(key);
    const long hi = GetControlMaxPos(key);
    // An empty or reversed range gives 0 instead of dividing by zero. From 20 to 120, position 45
    // gives 25 / 100 = 0.25.
    return hi > lo ? static_cast<float>(GetControlPos(key) - lo) / static_cast<float>(hi - lo) : 0.0f;
}

long GControl::PositionAt(long key, float fraction) const
{
    const long lo = GetControlMinPos(key);
    const long hi = GetControlMaxPos(key);
    // NaN would pass through std::clamp unchanged, so it is caught first. Infinities also become 0
    // and so land on the minimum.
    if (!std::isfinite(fraction))
        fraction = 0.0f;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // Inverse of Fraction, rounded to the nearest step: 0.25 between 20 and 120 gives 45.
    return lo + std::lround(fraction * static_cast<float>(hi - lo));
}

std::string GControl::DisplayText(long key) const
{
    std::string text = GetControlValueText(key);
    const std::string unit = GetControlUnitText(key);
    // The unit needs a value to follow: "12" and "dB" give "12 dB", but an empty value shows
    // nothing.
    if (!unit.empty() && !text.empty())
        text += " " + unit;
    return text;
}

bool GControl::KeyDown(long character, long modifiers)
{
    const long key = FocusKey();
    const long lo = GetControlMinPos(key);
    const long hi = GetControlMaxPos(key);
    // A tenth of the range, at least 1 so that short ranges still move: 0 to 127 gives 12, 0 to 5
    // gives 1.
    const long page = std::max(1l, (hi - lo) / 10);
    const long step = (modifiers & GEventRecord::kShiftKey) ? page : 1;
    const long pos = GetControlPos(key);
    switch (character) {
    case GEventRecord::kUpArrowChar:
    case GEventRecord::kRightArrowChar:
        StepTo(key, pos + step);
        return true;
    case GEventRecord::kDownArrowChar:
    case GEventRecord::kLeftArrowChar:
        StepTo(key, pos - step);
        return true;
    case GEventRecord::kPageUpChar:
        StepTo(key, pos + page);
        return true;
    case GEventRecord::kPageDownChar:
        StepTo(key, pos - page);
        return true;
    case GEventRecord::kHomeChar:
        StepTo(key, lo);
        return true;
    case GEventRecord::kEndChar:
        StepTo(key, hi);
        return true;
    default:
        return false;
    }
}

bool GControl::Wheel(const GGeoPoint<long>& point, long steps, long modifiers)
{
    if (steps == 0)
        return false;
    const long key = ElementAt(point);
    const long range = GetControlMaxPos(key) - GetControlMinPos(key);
    // A notch moves a fortieth of the way (one step with shift), never less than one step.
    const long perNotch = (modifiers & GEventRecord::kShiftKey) ? 1 : std::max(1l, range / 40);
    // With a range of 127 a notch is 127 / 40 = 3 steps, so -2 notches from 50 ask for 44.
    StepTo(key, GetControlPos(key) + steps * perNotch);
    return true;
}
