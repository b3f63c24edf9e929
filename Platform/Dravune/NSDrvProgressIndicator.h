#pragma once
// The themed progress bar. Determinate, it fills to its value; indeterminate, it shows moving
// stripes that advance one step per heart beat while animating.
#include <QWidget>

#include "Foundation/Ref.h"
#include "UI/Timers/Timer.h"

class NSDrvProgressIndicator : public QWidget {
public:
    explicit NSDrvProgressIndicator(QWidget* parent = nullptr);
    ~NSDrvProgressIndicator() override;

    QSize sizeHint() const override { return QSize(160, 12); }

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    void setMinValue(double value);
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool flag);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return static_cast<bool>(m_animation); }
    // One step of the animation; the animation timer calls it.
    virtual void heartBeat();
    int animationPhase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_minValue = 0.0;
    double m_maxValue = 100.0;
    double m_value = 0.0;
    bool m_indeterminate = true;
    int m_phase = 0;
    foundation::Ref<ui::Timer> m_animation;
};
