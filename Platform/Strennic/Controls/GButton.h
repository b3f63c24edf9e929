#pragma once
// A button: an area that takes clicks. A toggle flips its position 0 / 1 at
// each click, a momentary one holds 1 while pressed, an indicator only shows.
// In a radio group a click selects the button's entry instead.
#include "Strennic/Controls/GControl.h"

class GRadioGroup;

class GButton : public GControl {
public:
    enum TBehavior : long { kIndicator = 0, kToggle = 1, kMomentary = 2 };

    GButton(GView* parent, const TInfo& info, TBehavior behavior);
    ~GButton() override;

    TBehavior GetBehavior() const { return m_behavior; }
    // The value the button stands for: its picture in a strip, its entry in a radio group.
    void SetValue(long value);
    long GetValue() const { return m_lValue; }
    bool IsPressed() const { return m_bPressed; }
    GRadioGroup* GetGroup() const { return m_pGroup; }

    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    void MouseDrag(const GGeoPoint<long>& point, long modifiers) override;
    void MouseUp(const GGeoPoint<long>& point, long modifiers) override;
    bool KeyDown(long character, long modifiers) override;
    bool Wheel(const GGeoPoint<long>&, long, long) override { return false; }
    // A plain button is an unseen hot area (a logo): it takes clicks but not the keyboard.
    bool AcceptsFocus() const override { return false; }
    void Draw(QPainter& painter) override;

private:
    friend class GRadioGroup;
    void Click();

    TBehavior m_behavior;
    long m_lValue = 0;
    bool m_bPressed = false;
    GRadioGroup* m_pGroup = nullptr;
};
