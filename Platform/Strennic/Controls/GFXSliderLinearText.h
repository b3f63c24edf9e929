#pragma once
// A fader whose thumb carries its value text, drawn at a point relative to the
// thumb's place on the track. The text keeps to its field: a text too wide for
// it is drawn smaller (down to 8 pixels), then without its unit (down to 7), and
// is cut only when even that does not fit.
#include "Strennic/Controls/GSliderLinear.h"
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GRGB.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class GFXSliderLinearText : public GSliderLinear {
public:
    GFXSliderLinearText(GView* parent, const TInfo& info);

    void SetTextPoint(const GGeoPoint<float>& point) { m_textPoint = point; }
    const GGeoPoint<float>& GetTextPoint() const { return m_textPoint; }
    // The field the text keeps to, relative to the thumb's hot spot; without one it is
    // kTextWidth × kTextHeight from the text point. Thumbs whose cap reaches into that
    // area give the part of their value plate that stays clear.
    void SetTextField(const QRectF& field) { m_field = field; }
    QRectF GetTextField() const;
    void SetTextColor(const GRGB& colour) { m_textColour = colour; }
    void SetTextFont(const GFont& font, float size)
    {
        m_pFont = &font;
        m_fSize = size;
    }
    void SetTextAlignment(long alignment) { m_lAlignment = alignment; }
    long GetTextAlignment() const { return m_lAlignment; }
    float GetTextSize() const { return m_fSize; }
    const GRGB& GetTextColor() const { return m_textColour; }

    // The value text as it is drawn now: what is shown, at which pixel size, its
    // baseline start and the box its ink covers, in the control's coordinates.
    struct TextLayout {
        QString text;
        float size = 0.0f;
        QPointF origin;
        QRectF box;
    };
    TextLayout LayOutText() const;

    static constexpr float kTextWidth = 36.0f;
    static constexpr float kTextHeight = 12.0f;
    static constexpr float kMinTextSize = 7.0f;

protected:
    void DrawOverThumbs(QPainter& painter) override;

private:
    GGeoPoint<float> m_textPoint;
    std::optional<QRectF> m_field;
    GRGB m_textColour { 255, 230, 230, 230 };
    const GFont* m_pFont = &GFont::sFixed;
    float m_fSize = 11.0f;
    long m_lAlignment = 3;
};
