#pragma once
// A closed field showing the chosen entry; a click opens the list of entries
// over the editor, and choosing one moves element 0 to the entry's number.
#include "Strennic/Controls/GControl.h"
#include "Strennic/Controls/GMenuItem.h"
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GRGB.h"

#include <memory>
#include <vector>

class GPopUpMenu : public GControl {
public:
    // menuRect: where a host menu would go (kept); menuOffset: where the list
    // opens, from the field's top left.
    GPopUpMenu(GView* parent, const TInfo& info, const GGeoRect<long>& menuRect, const GGeoPoint<long>& menuOffset,
        bool, bool);

    // The menu owns the items it is given.
    void AddItem(GMenuItem* item);
    GMenuItem* GetItem(long index) const;
    long GetItemCount() const { return static_cast<long>(m_items.size()); }
    void RemoveAllItems();
    // The entry whose number is the current position, null when none has it.
    GMenuItem* GetCurrentItem() const;

    void SetTextColor(const GRGB& colour) { m_textColour = colour; }
    void SetTextFont(const GFont& font, float size)
    {
        m_pFont = &font;
        m_fSize = size;
    }
    void SetTextSize(float size) { m_fSize = size; }
    void SetAlignment(long alignment) { m_lAlignment = alignment; }
    void SetImageNumber(long number) { m_lImageNumber = number; }
    long GetImageNumber() const { return m_lImageNumber; }
    const GGeoRect<long>& GetMenuRect() const { return m_menuRect; }
    const GGeoPoint<long>& GetMenuOffset() const { return m_menuOffset; }
    bool IsOpen() const { return m_bOpen; }
    void Open();
    void CloseMenu();

    void Draw(QPainter& painter) override;
    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    void MouseDrag(const GGeoPoint<long>& point, long modifiers) override;
    void MouseUp(const GGeoPoint<long>& point, long modifiers) override;
    bool KeyDown(long character, long modifiers) override;
    bool Wheel(const GGeoPoint<long>& point, long steps, long modifiers) override;
    GGeoRect<long> GetOverlayRect() const override;
    void DrawOverlay(QPainter& painter) override;

    static constexpr long kRowHeight = 16;
    static constexpr long kSeparatorHeight = 7;

protected:
    long DefaultMaxPos() const override { return std::max(0l, GetItemCount() - 1); }

private:
    // Item index under a point of the control's coordinates, -1 for none.
    long ItemAt(const GGeoPoint<long>& point) const;
    GGeoRect<long> ItemRect(long index) const; // root coordinates
    long IndexOfNumber(long number) const;
    void Choose(long index);
    long NextEnabled(long from, long direction) const;

    std::vector<std::unique_ptr<GMenuItem>> m_items;
    GGeoRect<long> m_menuRect;
    GGeoPoint<long> m_menuOffset;
    GRGB m_textColour { 255, 225, 228, 232 };
    const GFont* m_pFont = &GFont::sFixed;
    float m_fSize = 11.0f;
    long m_lAlignment = 4;
    long m_lImageNumber = 0;
    bool m_bOpen = false;
    bool m_bOpenedByThisPress = false;
    bool m_bMoved = false;
    long m_lHighlight = -1;
};
