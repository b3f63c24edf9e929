#pragma once
// A canvas that draws nothing and records what it was asked to draw, for checking drawing
// rules in tests: each operation with its rectangle, colour, compositing and the clip in force.
#include <optional>
#include <vector>

#include "UI/Drawing/Canvas.h"

namespace ui {

class RecordingCanvas final : public Canvas {
public:
    enum class Kind { Fill, Frame, Line, Image, Text, Clip, Save, Restore };

    struct Operation {
        Kind kind = Kind::Fill;
        Rect rect;
        QColor color;
        CompositeOperation operation = CompositeOperation::SourceOver;
        // The clip in force when the operation ran; none without a clip.
        std::optional<Rect> clip;
        // Lines.
        Point from;
        Point to;
        float width = 0.0f;
        // Images: the part drawn, the fraction and the image's "name" text, when it has one.
        std::optional<Rect> source;
        float fraction = 1.0f;
        QString imageName;
        // Texts.
        QString text;
    };

    const std::vector<Operation>& operations() const { return m_operations; }
    void clear() { m_operations.clear(); }
    // The operations of one kind, in order.
    std::vector<Operation> operationsOfKind(Kind kind) const;
    // The colours of the fills and frames, in order.
    std::vector<QColor> paintColors() const;

    void saveGraphicsState() override;
    void restoreGraphicsState() override;
    void clipToRect(const Rect& rect) override;
    void fillRect(const Rect& rect, const QColor& color, CompositeOperation operation) override;
    void frameRect(const Rect& rect, const QColor& color, CompositeOperation operation) override;
    void strokeLine(Point from, Point to, const QColor& color, float width) override;
    void drawImage(const QImage& image, const Rect& destination, std::optional<Rect> source, float fraction,
        CompositeOperation operation) override;
    void drawText(const QString& text, Point origin, const TextAttributes& attributes) override;

    using Canvas::drawImage;
    using Canvas::fillRect;
    using Canvas::frameRect;

private:
    Operation& record(Kind kind, const Rect& rect);

    std::vector<Operation> m_operations;
    std::optional<Rect> m_clip;
    std::vector<std::optional<Rect>> m_savedClips;
};

} // namespace ui
