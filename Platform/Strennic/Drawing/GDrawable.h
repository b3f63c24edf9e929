#pragma once
// Something a graph draws: an outline with its colour and width, and a fill with
// a colour or a gradient laid on with a mode.
#include "Strennic/Core/GRP.h"
#include "Strennic/Core/GRefCounted.h"
#include "Strennic/Drawing/GGradient.h"
#include "Strennic/Drawing/GMode.h"
#include "Strennic/Drawing/GRGB.h"

class QPainter;
class QPainterPath;

class GDrawable : public GRefCounted {
public:
    GDrawable() = default;

    // Back to a one-pixel white outline without fill.
    void ResetAttributes();
    void SetColor(const GRGB& colour) { m_stroke = colour; }
    void SetWidth(float width) { m_fWidth = width; }
    void SetFillColor(const GRGB& colour)
    {
        m_fill = colour;
        m_bFilled = true;
    }
    void SetFillMode(const GMode& mode) { m_fillMode = mode; }
    void SetGradient(GGradient* gradient)
    {
        m_gradient = gradient;
        m_bFilled = gradient != nullptr || m_bFilled;
    }
    void SetStroked(bool stroked) { m_bStroked = stroked; }

    const GRGB& GetColor() const { return m_stroke; }
    float GetWidth() const { return m_fWidth; }
    const GRGB& GetFillColor() const { return m_fill; }
    bool IsFilled() const { return m_bFilled; }
    GGradient* GetGradient() const { return m_gradient.Get(); }
    const GMode& GetFillMode() const { return m_fillMode; }

    // Paints the shape moved by (dx, dy).
    virtual void Paint(QPainter& painter, float dx, float dy) const = 0;

protected:
    // Fills then strokes the path with the attributes.
    void PaintPath(QPainter& painter, const QPainterPath& path, float dx, float dy) const;

private:
    GRGB m_stroke { 255, 255, 255, 255 };
    float m_fWidth = 1.0f;
    bool m_bStroked = true;
    GRGB m_fill { 255, 255, 255, 255 };
    bool m_bFilled = false;
    GMode m_fillMode;
    GRP<GGradient> m_gradient;
};
