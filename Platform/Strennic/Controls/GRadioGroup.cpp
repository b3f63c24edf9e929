/*
 * Keeps a list of buttons in step with one position: the button at that index is set to 1 and the
 * others to 0. AddButton and RemoveButton maintain both links, the group's list and the button's
 * back-pointer. Clicks come in through Select and arrow keys through KeyDown, while
 * PositionChanged copies the position out to the buttons.
 */
#include "Strennic/Controls/GRadioGroup.h"

#include "Strennic/Controls/GButton.h"
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Core/GMessage.h"
#include "Strennic/Views/GBaseView.h"

#include <algorithm>

namespace {
GView::TInfo GroupInfo(long id)
{
    GView::TInfo info;
    info.id = id;
    info.tracking = false;
    return info;
}
} // namespace

GRadioGroup::GRadioGroup(GView* parent, long id, long)
    : GControl(parent, GroupInfo(id))
{
}

GRadioGroup::~GRadioGroup()
{
    // The buttons are not owned, so one that outlives the group must not keep a pointer to it.
    for (GButton* button : m_buttons)
        button->m_pGroup = nullptr;
}

long GRadioGroup::DefaultMaxPos() const { return std::max(0l, GetButtonCount() - 1); }

void GRadioGroup::AddButton(GButton* button)
{
    if (!button || button->m_pGroup == this)
        return;
    if (button->m_pGroup)
        button->m_pGroup->RemoveButton(button);
    m_buttons.push_back(button);
    button->m_pGroup = this;
    // The range is only widened here: a third button raises a maximum of 1 to 2, a larger one
    // stays.
    if (!GetControlPtr(0) || GetControlUser(0) == 0)
        SetControlMaxPos(std::max(GetControlMaxPos(0), GetButtonCount() - 1), 0);
    PositionChanged(0);
}

void GRadioGroup::RemoveButton(GButton* button)
{
    // Erasing closes the gap, so after index 0 goes, the old index 1 answers to position 0.
    std::erase(m_buttons, button);
    if (button && button->m_pGroup == this)
        button->m_pGroup = nullptr;
}

GButton* GRadioGroup::GetButton(long index) const
{
    return index >= 0 && index < GetButtonCount() ? m_buttons[static_cast<std::size_t>(index)] : nullptr;
}

void GRadioGroup::Select(GButton* button)
{
    auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it == m_buttons.end())
        return;
    UserSetPos(0, static_cast<long>(it - m_buttons.begin()));
    PositionChanged(0);
}

void GRadioGroup::PositionChanged(long key)
{
    if (key != 0)
        return;
    const long selected = GetControlPos(0);
    for (long i = 0; i < GetButtonCount(); ++i)
        m_buttons[static_cast<std::size_t>(i)]->SetControlPos(i == selected ? 1 : 0);
}

bool GRadioGroup::KeyDown(long character, long modifiers)
{
    const long pos = GetControlPos(0);
    long target = pos;
    if (character == GEventRecord::kLeftArrowChar || character == GEventRecord::kUpArrowChar)
        target = pos - 1;
    else if (character == GEventRecord::kRightArrowChar || character == GEventRecord::kDownArrowChar)
        target = pos + 1;
    else
        return false;
    // The ends do not wrap: with three buttons, right from 2 stays at 2.
    target = std::clamp(target, 0l, std::max(0l, GetButtonCount() - 1));
    StepTo(0, target);
    // The focus follows the selection, as in a group of radio buttons anywhere.
    if (GBaseView* root = GetRoot())
        if (GButton* button = GetButton(target))
            root->SetFocus(button);
    return true;
}
