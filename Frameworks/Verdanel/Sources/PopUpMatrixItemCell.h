#pragma once
// One place of a pop-up matrix's grid, showing one menu item: its picture (inset 3 on each
// side, scaled to fit and centred), or its title, on the highlight colour while highlighted and
// on the window's background otherwise. A place without an item shows the background alone.
#include <optional>

#include <QColor>

#include "UI/Controls/Cell.h"
#include "UI/Events/MenuItem.h"

class PopUpMatrixItemCell : public ui::Cell {
public:
    // The inset of a picture from its place's edges.
    static constexpr float kImageInset = 3.0f;

    static QColor highlightColor();
    // The pop-up window's background, on which unhighlighted places stand.
    static QColor windowBackgroundColor();

    foundation::Ref<ui::Cell> copy() const override;

    // The item and its index among the button's items; none for an empty place.
    const ui::MenuItem* menuItem() const { return m_item ? &*m_item : nullptr; }
    int itemIndex() const { return m_itemIndex; }
    void setMenuItem(const ui::MenuItem& item, int index);

    void drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame) override;
    void drawBorderAndBackgroundWithFrame(ui::Canvas& canvas, const ui::Rect& frame);
    void drawImageWithFrame(ui::Canvas& canvas, const ui::Rect& frame);
    void drawTitleWithFrame(ui::Canvas& canvas, const ui::Rect& frame);

private:
    std::optional<ui::MenuItem> m_item;
    int m_itemIndex = -1;
};
