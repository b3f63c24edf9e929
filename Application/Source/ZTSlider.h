#pragma once
// The transient sensitivity slider: it announces the start and the end of a drag, so the
// window makes one undo step of the whole drag.
#include "Dravune/NSDrvSlider.h"

inline constexpr const char* ZTSensitivitySliderIsChangingNotification = "Sensitivity Slider Is Changing Notification";
inline constexpr const char* ZTSensitivitySliderDidChangeNotification = "Sensitivity Slider Did Change Notification";

class ZTSlider : public NSDrvSlider {
public:
    explicit ZTSlider(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_tracking = false;
};
