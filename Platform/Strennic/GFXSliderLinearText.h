/*
 * Extends the linear slider with the settings for one text field, which the drawing override reads
 * at each paint. The setters only store their value and request no redraw.
 */
#pragma once
// A fader whose thumb carries its value text, drawn at a point relative to the
// thumb's place on the track.
#include "Strennic/GFont.h"
#include "Strennic/GRGB.h"
#include "Strennic/GSliderLinear.h"

class GFXSliderLinearText : public GSliderLinear {
public:
    GFXSliderLinearText(GView* parent, const TInfo& info);

    void SetTextPoint(const GGeoPoint<float>& point) { m_textPoint = point; }
    const GGeoPoint<float>& GetTextPoint() const { return m_textPoint; }
    void SetTextColor(const GRGB& colour) { m_textColour = colour; }
    void SetTextFont(const GFont& font, float size)
    {
        // Keeps the address, not a copy: the font must outlive the slider or be replaced first, so
        // never pass a temporary.
        m_pFont = &font;
        m_fSize = size;
    }
    void SetTextAlignment(long alignment) { m_lAlignment = alignment; }
    long GetTextAlignment() const { return m_lAlignment; }
    float GetTextSize() const { return m_fSize; }
    const GRGB& GetTextColor() const { return m_textColour; }

    static constexpr float kTextWidth = 36.0f;
    static constexpr float kTextHeight = 12.0f;

protected:
    void DrawOverThumbs(QPainter& painter) override;

private:
    GGeoPoint<float> m_textPoint;
    GRGB m_textColour { 255, 230, 230, 230 };
    const GFont* m_pFont = &GFont::sFixed;
    float m_fSize = 11.0f;
    // The value of kTextCentred.
    long m_lAlignment = 3;
};
