#pragma once
// A level bar. Its value is a pixel offset from the top of the scale (0 full,
// the range empty), as the meter units compute it; the lit part, range −
// value, grows from the bottom of a tall meter or from the left of a wide one.
// The lit part shows the meter's gradient, else its image, else its fill colour.
#include "Strennic/Controls/GControl.h"
#include "Strennic/Drawing/GGradient.h"
#include "Strennic/Drawing/GMode.h"
#include "Strennic/Drawing/GRGB.h"

class GLevelMeter : public GControl {
public:
    GLevelMeter(GView* parent, const TInfo& info, long range);

    void SetValue(long value, bool redraw = true);
    long GetValue() const { return m_lValue; }
    void SetRange(long range);
    long GetRange() const { return m_lRange; }
    // The lit length in pixels of the meter's frame.
    long LitLength() const;

    void ResetAttributes();
    void SetFillColor(const GRGB& colour)
    {
        m_fill = colour;
        m_bFill = true;
    }
    void SetFillMode(long mode) { m_lFillMode = mode; }
    void SetGradient(GGradient* gradient) { m_gradient = gradient; }
    void SetMode(const GMode& mode) { m_mode = mode; }
    void SetBarAttribute(long attribute) { m_lBarAttribute = attribute; }
    GGradient* GetGradient() const { return m_gradient.Get(); }

    void Draw(QPainter& painter) override;
    bool AcceptsFocus() const override { return false; }

private:
    long m_lRange;
    long m_lValue;
    GRGB m_fill { 255, 80, 200, 100 };
    bool m_bFill = false;
    long m_lFillMode = 0;
    long m_lBarAttribute = 0;
    GMode m_mode;
    GRP<GGradient> m_gradient;
};
