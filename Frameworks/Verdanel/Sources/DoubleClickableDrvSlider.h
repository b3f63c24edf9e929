#pragma once
// A themed slider that goes back to its default value on a double click and sends its action.
#include "Dravune/NSDrvSlider.h"

class DoubleClickableDrvSlider : public NSDrvSlider {
public:
    explicit DoubleClickableDrvSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    double defaultValue() const { return m_defaultValue; }
    void setDefaultValue(double value);
    bool hasDefaultValue() const { return m_hasSetDefaultValue; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double m_defaultValue = 0.0;
    bool m_hasSetDefaultValue = false;
};
