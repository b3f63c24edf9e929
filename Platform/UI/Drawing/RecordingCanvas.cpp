/*
 * Appends one operation per request, in call order, and follows the clip through saves and
 * restores without painting. Requests go through one helper that stamps the current clip, after
 * which the caller fills in the fields of its kind; the rest keep their defaults. Empty rectangles
 * are recorded too.
 */
#include "UI/Drawing/RecordingCanvas.h"

namespace ui {

RecordingCanvas::Operation& RecordingCanvas::record(Kind kind, const Rect& rect)
{
    Operation operation;
    operation.kind = kind;
    operation.rect = rect;
    operation.clip = m_clip;
    m_operations.push_back(operation);
    // The reference holds only until the next record, since growing the vector may move its
    // elements.
    return m_operations.back();
}

std::vector<RecordingCanvas::Operation> RecordingCanvas::operationsOfKind(Kind kind) const
{
    std::vector<Operation> found;
    for (const Operation& operation : m_operations)
        if (operation.kind == kind)
            found.push_back(operation);
    return found;
}

std::vector<QColor> RecordingCanvas::paintColors() const
{
    std::vector<QColor> colors;
    for (const Operation& operation : m_operations)
        if (operation.kind == Kind::Fill || operation.kind == Kind::Frame)
            colors.push_back(operation.color);
    return colors;
}

void RecordingCanvas::saveGraphicsState()
{
    m_savedClips.push_back(m_clip);
    record(Kind::Save, Rect {});
}

void RecordingCanvas::restoreGraphicsState()
{
    // A restore without a matching save leaves the clip alone but is still recorded.
    if (!m_savedClips.empty()) {
        m_clip = m_savedClips.back();
        m_savedClips.pop_back();
    }
    record(Kind::Restore, Rect {});
}

void RecordingCanvas::clipToRect(const Rect& rect)
{
    // Clip 0, 0, 100, 50 cut by 80, 10, 40, 40 leaves 80, 10, 20, 40. Clips that do not meet leave
    // the zero rectangle, which is not the same as having no clip.
    m_clip = m_clip ? intersectionRect(*m_clip, rect) : rect;
    // Recorded after the change, so the operation's clip is the result and its rect is what was
    // asked.
    record(Kind::Clip, rect);
}

void RecordingCanvas::fillRect(const Rect& rect, const QColor& color, CompositeOperation operation)
{
    Operation& recorded = record(Kind::Fill, rect);
    recorded.color = color;
    recorded.operation = operation;
}

void RecordingCanvas::frameRect(const Rect& rect, const QColor& color, CompositeOperation operation)
{
    Operation& recorded = record(Kind::Frame, rect);
    recorded.color = color;
    recorded.operation = operation;
}

void RecordingCanvas::strokeLine(Point from, Point to, const QColor& color, float width)
{
    Operation& recorded = record(Kind::Line, Rect {});
    recorded.from = from;
    recorded.to = to;
    recorded.color = color;
    recorded.width = width;
}

void RecordingCanvas::drawImage(const QImage& image, const Rect& destination, std::optional<Rect> source,
    float fraction, CompositeOperation operation)
{
    Operation& recorded = record(Kind::Image, destination);
    recorded.source = source;
    recorded.fraction = fraction;
    recorded.operation = operation;
    recorded.imageName = image.text(QStringLiteral("name"));
}

void RecordingCanvas::drawText(const QString& text, Point origin, const TextAttributes& attributes)
{
    Operation& recorded = record(Kind::Text, Rect { origin.x, origin.y, 0.0f, 0.0f });
    recorded.text = text;
    recorded.color = attributes.color();
}

} // namespace ui
