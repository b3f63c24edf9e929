#pragma once
// A view that shows and edits values. Each value sits in a numbered element
// (key) together with the controller it stands for; a move by the user
// changes the element's position and is told to the listeners as a message
// with the control's id as kind, the key as id and the position as value.
#include "Strennic/Core/GSender.h"
#include "Strennic/Core/GValue.h"
#include "Strennic/Drawing/GRGB.h"
#include "Strennic/Views/GView.h"

#include <map>

class GControl : public GView, public GSender {
public:
    GControl(GView* parent, const TInfo& info);

    // Elements.
    void SetControlPtr(GValue* value, long key = 0);
    GValue* GetControlPtr(long key = 0) const;
    long GetControlUser(long key = 0) const;
    long GetControlHiddenUser(long key = 0) const;
    void SetControlHiddenUser(long user, long key = 0);
    // Whether an element stands for that controller; its key goes to *key.
    bool HasControlUser(long user, long* key = nullptr) const;
    // The controller of the element under a point of the root's coordinates, 0 for none.
    long GetControlUserFromPoint(long x, long y) const;
    void SetControlUserFloat(float value, long key = 0);
    float GetControlUserFloat(long key = 0) const;
    void SetControlValueText(const char* text, long key = 0);
    void SetControlUnitText(const char* text, long key = 0);
    const char* GetControlValueText(long key = 0) const;
    const char* GetControlUnitText(long key = 0) const;
    void SetControlDefaultPos(long position, long key = 0);
    void SetControlMinPos(long position, long key = 0);
    void SetControlMaxPos(long position, long key = 0);
    long GetControlPos(long key = 0) const;
    long GetControlMinPos(long key = 0) const;
    long GetControlMaxPos(long key = 0) const;
    long GetControlDefaultPos(long key = 0) const;
    // Sets a position from the program (no message); answers 1 when it changed.
    long SetControlPos(long position, long key = 0, long = 0, long = 0, long = 0, bool redraw = true);

    // Walks the element keys in order.
    bool BeginControlKey(long& key) const;
    bool NextControlKey(long& key) const;
    void EndControlKey() const { }
    long GetControlKeyCount() const { return static_cast<long>(m_elements.size()); }

    // True while the user holds the control.
    bool IsBusy() const { return m_bBusy; }

    // Tint from a hue and shade (GetFxColorHue, GetFxColorName).
    void SetColor(long hue, long name);
    bool HasTint() const { return m_lHue != 0; }
    GRGB GetTint() const;

    void ClearControlFlags() { m_lControlFlags = 0; }
    void SetControlFlags(long flags) { m_lControlFlags = flags; }
    long GetControlFlags() const { return m_lControlFlags; }

    bool AcceptsFocus() const override { return IsTracking() && IsEnabled() && IsShown(); }
    bool KeyDown(long character, long modifiers) override;
    bool Wheel(const GGeoPoint<long>& point, long steps, long modifiers) override;

    // Moves an element as the user would: position, redraw and value message.
    bool UserSetPos(long key, long position);

protected:
    // Range of an element that has no value attached yet.
    virtual long DefaultMaxPos() const { return 1; }
    // The element under a point of the control's own coordinates.
    virtual long ElementAt(const GGeoPoint<long>& point) const { return FocusKey(); }
    // The element that keys and the wheel move when nothing else says.
    virtual long FocusKey() const { return 0; }
    // An element's position changed (from the user or the program).
    virtual void PositionChanged(long key) { }

    void SetBusy(bool busy) { m_bBusy = busy; }
    void SendGesture(long kind, long key);
    // One step of the element from a key, the wheel or a reset, framed as a step gesture.
    bool StepTo(long key, long position);
    // The element's position as a fraction 0 … 1 of its range.
    float Fraction(long key) const;
    long PositionAt(long key, float fraction) const;
    // The value text followed by the unit text when it has one.
    std::string DisplayText(long key) const;

private:
    struct Element {
        GRP<GValue> value;
        long hiddenUser = 0;
    };
    Element& ElementFor(long key);
    const Element* Find(long key) const;

    std::map<long, Element> m_elements;
    long m_lHue = 0;
    long m_lName = 0;
    long m_lControlFlags = 0;
    bool m_bBusy = false;
};
