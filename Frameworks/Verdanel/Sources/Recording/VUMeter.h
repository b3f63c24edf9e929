#pragma once
// The rules of a level meter: a value on a scale (decibels by default, -96 to +6), a bar that
// jumps up at once and falls at a steady rate, a peak-hold line that holds each rise for a while
// and then steps down to the bar, and a peak light that stays on until reset. The view only
// paints what drawPlan() answers. Main thread; the clock is injectable for tests.
#include <functional>

#include "Foundation/ObserverToken.h"

// The notification that turns off the peak light of every meter.
extern const char* const VUMeterResetAllMetersNote; // "VUMeterResetAllMeters"

class VUMeterModel;

class VUMeterDelegate {
public:
    virtual ~VUMeterDelegate() = default;
    virtual void meterDidUpdate(VUMeterModel& meter, double value) = 0;
};

// A rectangle with its origin at the lower left, as the meter is laid out.
struct MeterRect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool operator==(const MeterRect&) const = default;
};

class VUMeterModel {
public:
    using Clock = std::function<double()>;

    // Vertical when the frame is narrower than it is high; fixed for the meter's life.
    VUMeterModel(double frameWidth, double frameHeight, Clock clock = {});
    ~VUMeterModel();
    VUMeterModel(const VUMeterModel&) = delete;
    VUMeterModel& operator=(const VUMeterModel&) = delete;

    void setMinValue(double value);
    void setMaxValue(double value);
    void setValue(double value);
    double value() const { return m_value; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    void setPeakLightValue(double value) { m_peakLightValue = value; }
    double peakLightValue() const { return m_peakLightValue; }
    void setDecayDelta(double delta) { m_decayDelta = delta; }
    double decayDelta() const { return m_decayDelta; }
    void setPeakHoldTime(double seconds) { m_peakHoldTime = seconds; }
    double peakHoldTime() const { return m_peakHoldTime; }
    bool isVerticalOrientation() const { return m_vertical; }

    void setDelegate(VUMeterDelegate* delegate) { m_delegate = delegate; }
    VUMeterDelegate* delegate() const { return m_delegate; }
    // Called whenever the meter wants to be painted again.
    void setRedrawHandler(std::function<void()> handler) { m_redraw = std::move(handler); }

    void resetToMinValue();
    // The periodic feed, about 30 times a second.
    void update(double value);
    bool peakLightState() const { return m_lastPeakTime != -1.0; }
    void setPeakLightState(bool on);
    // A click: with the alternate modifier every meter's peak light goes out, else this one's.
    void click(bool alternateModifier);

    double displayValue() const { return m_displayValue; }
    double peakHoldValue() const { return m_peakHoldValue; }
    bool drawsPeakHold() const { return m_drawPeakHold; }
    // 0 at the bottom of the scale, 1 at the top; 0 for an empty scale.
    double scaledValue(double value) const;

    struct DrawPlan {
        MeterRect unlitTarget, unlitSource; // bar image 0
        MeterRect litTarget, litSource; // bar image 1
        bool drawsHold = false;
        MeterRect holdRect;
        bool holdOverDrawnPixelsOnly = false; // source-atop in a vertical meter, a plain fill otherwise
        MeterRect peakTarget;
        int peakImageIndex = 0;
    };
    // What one paint of bounds (width, height) draws with bar images of the given size; records
    // where the bar and the light went and ends the peak-hold line once it sits at the minimum.
    DrawPlan drawPlan(double width, double height, double imageWidth, double imageHeight);
    MeterRect meterRect() const { return m_meterRect; }
    MeterRect peakRect() const { return m_peakRect; }

private:
    double now() const;
    void ensureValidValue();
    void redraw();

    Clock m_clock;
    bool m_vertical;
    bool m_drawPeakHold = false;
    double m_minValue = -96.0;
    double m_value = -96.0;
    double m_peakLightValue = 0.0;
    double m_maxValue = 6.0;
    double m_displayValue = -96.0;
    double m_decayDelta = 100.0;
    double m_peakHoldValue = 0.0;
    double m_lastDisplayedValue = -1.0;
    double m_lastPeakTime = -1.0;
    double m_peakHoldTime = 1.0;
    double m_peakExpirationTime = 0.0;
    double m_lastUpdateTime = 0.0;
    MeterRect m_meterRect;
    MeterRect m_peakRect;
    VUMeterDelegate* m_delegate = nullptr;
    std::function<void()> m_redraw;
    foundation::ObserverToken m_resetObserver;
};
