#pragma once
// The themed slider: a Qt slider over a range of doubles that sends its action (the signal
// triggered) whenever the user moves it, continuously while dragging.
#include <QSlider>

class NSDrvSlider : public QSlider {
    Q_OBJECT
public:
    explicit NSDrvSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    // A range whose ends are equal or reversed keeps the value at its minimum.
    void setMinValue(double value);
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    // Kept within the range; sends nothing.
    void setDoubleValue(double value);

    // Sends the action to whoever listens.
    void sendAction() { emit triggered(this); }

signals:
    void triggered(NSDrvSlider* sender);

private:
    void showValue();
    void userMoved(int position);

    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    double m_value = 0.0;
    bool m_showing = false;
};
