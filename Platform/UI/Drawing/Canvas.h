#pragma once
// What views draw with. Painting goes to a QPainter (PainterCanvas); tests record the
// operations instead (RecordingCanvas), so drawing rules can be checked without pixels.
// Coordinates are the view's own: y grows downwards.
#include <optional>

#include <QColor>
#include <QImage>
#include <QString>

#include "UI/Drawing/Geometry.h"
#include "UI/Drawing/TextAttributes.h"

namespace ui {

// Compositing operations, numbered as stored documents and drawing code number them.
enum class CompositeOperation {
    Clear = 0,
    Copy = 1,
    SourceOver = 2,
    SourceIn = 3,
    SourceOut = 4,
    SourceAtop = 5,
    DestinationOver = 6,
    DestinationIn = 7,
    DestinationOut = 8,
    DestinationAtop = 9,
    Xor = 10,
    PlusDarker = 11,
    PlusLighter = 13,
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void saveGraphicsState() = 0;
    virtual void restoreGraphicsState() = 0;
    // Narrows the clip to the rectangle until the state is restored.
    virtual void clipToRect(const Rect& rect) = 0;

    virtual void fillRect(const Rect& rect, const QColor& color, CompositeOperation operation) = 0;
    void fillRect(const Rect& rect, const QColor& color) { fillRect(rect, color, CompositeOperation::SourceOver); }
    // A one-pixel border just inside the rectangle.
    virtual void frameRect(const Rect& rect, const QColor& color, CompositeOperation operation) = 0;
    void frameRect(const Rect& rect, const QColor& color) { frameRect(rect, color, CompositeOperation::SourceOver); }
    virtual void strokeLine(Point from, Point to, const QColor& color, float width) = 0;
    // The image (or its part source, in the image's logical pixels) scaled into destination.
    virtual void drawImage(const QImage& image, const Rect& destination, std::optional<Rect> source, float fraction,
        CompositeOperation operation)
        = 0;
    // The image at its own size, its top-left corner at origin.
    void drawImage(const QImage& image, Point origin, float fraction = 1.0f)
    {
        const Size size = sizeOf(image);
        drawImage(image, Rect { origin.x, origin.y, size.width, size.height }, std::nullopt, fraction,
            CompositeOperation::SourceOver);
    }
    // In logical pixels: an image made for a denser screen measures its pixels over its ratio.
    static Size sizeOf(const QImage& image)
    {
        const QSizeF size = image.deviceIndependentSize();
        return Size { static_cast<float>(size.width()), static_cast<float>(size.height()) };
    }
    // The text with its top-left corner at origin.
    virtual void drawText(const QString& text, Point origin, const TextAttributes& attributes) = 0;
};

} // namespace ui
