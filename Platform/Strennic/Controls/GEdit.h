#pragma once
// A value field: shows element 0's value text (with its unit when there is
// room); focused, it takes typed text, and Return turns the text into a
// position through the element's value.
#include "Strennic/Controls/GControl.h"
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GRGB.h"

#include <string>

class GEdit : public GControl {
public:
    GEdit(GView* parent, const TInfo& info);

    void SetFont(const GFont& font) { m_pFont = &font; }
    void SetTextColor(const GRGB& colour) { m_textColour = colour; }
    void SetAlignment(long alignment) { m_lAlignment = alignment; }
    void SetSize(float size) { m_fSize = size; }
    const GRGB& GetTextColor() const { return m_textColour; }
    long GetAlignment() const { return m_lAlignment; }
    float GetSize() const { return m_fSize; }
    const GFont& GetFont() const { return *m_pFont; }

    bool IsEditing() const { return m_bEditing; }
    const std::string& GetEditText() const { return m_edit; }
    // Takes the typed text; answers whether it became a position.
    bool Commit();
    void Cancel();

    void Draw(QPainter& painter) override;
    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    bool KeyDown(long character, long modifiers) override;
    void FocusChanged(bool focused) override;

    static constexpr std::size_t kMaxLength = 31;

protected:
    long DefaultMaxPos() const override { return 100; }

private:
    const GFont* m_pFont = &GFont::sFixed;
    GRGB m_textColour { 255, 230, 230, 230 };
    long m_lAlignment = 3;
    float m_fSize = 11.0f;
    bool m_bEditing = false;
    std::string m_edit;
};
