#pragma once
// A view filled with one colour. Setting the colour does not redraw it by itself.
#include <QColor>
#include <QWidget>

class ColorView : public QWidget {
public:
    explicit ColorView(QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
