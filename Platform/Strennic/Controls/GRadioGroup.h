#pragma once
// Joins buttons so that one of them is on: the n-th button added selects
// position n of the group's element 0. The group itself has no area.
#include "Strennic/Controls/GControl.h"

#include <vector>

class GButton;

class GRadioGroup : public GControl {
public:
    GRadioGroup(GView* parent, long id, long);
    ~GRadioGroup() override;

    void AddButton(GButton* button);
    void RemoveButton(GButton* button);
    long GetButtonCount() const { return static_cast<long>(m_buttons.size()); }
    GButton* GetButton(long index) const;
    // A click on a member selects its entry as a user move.
    void Select(GButton* button);

    bool KeyDown(long character, long modifiers) override;
    bool AcceptsFocus() const override { return false; }

protected:
    long DefaultMaxPos() const override;
    void PositionChanged(long key) override;

private:
    std::vector<GButton*> m_buttons;
};
