#pragma once
// How a text is drawn: its font and colour.
#include <QColor>
#include <QFont>
#include <QString>

namespace ui {

class TextAttributes {
public:
    TextAttributes() = default;
    TextAttributes(QFont font, QColor color)
        : m_font(std::move(font))
        , m_color(std::move(color))
    {
    }

    const QFont& font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

    // Width in pixels of the text in this font (needs the application object).
    float widthOfString(const QString& text) const;
    // Height of one line: ascent plus descent.
    float lineHeight() const;
    float ascent() const;

private:
    QFont m_font;
    QColor m_color = Qt::black;
};

} // namespace ui
