/*
 * Turns mouse and key input into position changes and gesture messages sent through GControl.
 * MouseDown opens a gesture that MouseUp closes, and m_bPressed follows the pointer in between.
 * Mouse and keyboard meet in Click, where a radio group takes precedence and otherwise only a
 * toggle changes position.
 */
#include "Strennic/Controls/GButton.h"

#include "Strennic/Controls/GRadioGroup.h"
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"

#include <QPainter>

GButton::GButton(GView* parent, const TInfo& info, TBehavior behavior)
    : GControl(parent, info)
    , m_behavior(behavior)
{
}

GButton::~GButton()
{
    if (m_pGroup)
        m_pGroup->RemoveButton(this);
}

void GButton::SetValue(long value)
{
    m_lValue = value;
    Redraw();
}

void GButton::Click()
{
    if (m_pGroup) {
        m_pGroup->Select(this);
        return;
    }
    if (m_behavior == kToggle)
        UserSetPos(0, GetControlPos(0) ? 0 : 1);
}

bool GButton::MouseDown(const GGeoPoint<long>&, long)
{
    if (m_behavior == kIndicator)
        return false;
    m_bPressed = true;
    SetBusy(true);
    SendGesture(GMessage::kGestureBegin, 0);
    if (m_behavior == kMomentary && !m_pGroup)
        UserSetPos(0, 1);
    Redraw();
    return true;
}

void GButton::MouseDrag(const GGeoPoint<long>& point, long)
{
    // The button shows pressed only while the mouse stays on it.
    const bool inside = GetFrame().Offset(-GetFrame().left, -GetFrame().top).Contains(point.x, point.y);
    if (inside != m_bPressed) {
        m_bPressed = inside;
        Redraw();
    }
}

void GButton::MouseUp(const GGeoPoint<long>& point, long)
{
    // The point is relative to the view, so the click rectangle is shifted by the frame's origin
    // before the test.
    const GGeoRect<long> own = GetClickRect().Offset(-GetFrame().left, -GetFrame().top);
    const bool inside = own.Contains(point.x, point.y);
    m_bPressed = false;
    SetBusy(false);
    // A momentary button outside a group returns to 0 wherever the mouse is released, or dragging
    // off it would leave it at 1. The others click only when released inside.
    if (m_behavior == kMomentary && !m_pGroup)
        UserSetPos(0, 0);
    else if (inside)
        Click();
    SendGesture(GMessage::kGestureEnd, 0);
    Redraw();
}

bool GButton::KeyDown(long character, long modifiers)
{
    if (character == ' ' || character == GEventRecord::kReturnChar || character == GEventRecord::kEnterChar) {
        SendGesture(GMessage::kStepBegin, 0);
        Click();
        SendGesture(GMessage::kStepEnd, 0);
        return true;
    }
    if (m_pGroup)
        return m_pGroup->KeyDown(character, modifiers);
    return false;
}

void GButton::Draw(QPainter& painter)
{
    // A plain button is an invisible hot area; it shows only while pressed.
    if (m_bPressed) {
        painter.fillRect(QRect(0, 0, GetFrame().Width(), GetFrame().Height()), QColor(255, 255, 255, 40));
    }
}
