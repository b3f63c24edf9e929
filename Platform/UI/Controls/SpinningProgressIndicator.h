#pragma once
// The small spinning wheel that shows work of unknown length.
#include <QWidget>

#include "Foundation/Ref.h"
#include "UI/Timers/Timer.h"

namespace ui {

class SpinningProgressIndicator : public QWidget {
public:
    explicit SpinningProgressIndicator(QWidget* parent = nullptr);
    ~SpinningProgressIndicator() override;

    QSize sizeHint() const override { return QSize(16, 16); }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return static_cast<bool>(m_timer); }
    // Whether the wheel shows while it stands still.
    void setDisplayedWhenStopped(bool flag);
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    // One step of the animation.
    void step();
    int phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    foundation::Ref<Timer> m_timer;
    int m_phase = 0;
    bool m_displayedWhenStopped = true;
};

} // namespace ui
