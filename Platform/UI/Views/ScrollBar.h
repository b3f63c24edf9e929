#pragma once
// A Qt scroll bar showing a Scroller. Arrow and track clicks do not move the bar themselves:
// they are handed to the scroller's owner as hit parts, and the owner sets the new value.
#include <QScrollBar>

#include "UI/Views/Scroller.h"

namespace ui {

class ScrollBar : public QScrollBar {
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~ScrollBar() override;

    Scroller& scroller() { return m_scroller; }

private:
    void showScroller();
    void userAction(int action);

    Scroller m_scroller;
    bool m_showing = false;
};

} // namespace ui
