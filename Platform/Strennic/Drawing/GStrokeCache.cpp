/*
 * Turns an arc or line into a key made of its pen and geometry, then draws it through one shared
 * routine. That routine blits the picture kept under the key, or renders one into a small
 * transparent image, keeps it and blits that. Strokes that are too large, not finite or on a
 * target where a blit would differ go straight to the painter and leave the cache untouched. The
 * cache is one process-wide object behind a mutex: a recency list owns the entries, and a hash
 * index points into it.
 */
#include "Strennic/Drawing/GStrokeCache.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

namespace {

enum class Shape : int { Arc, Line };

struct Key {
    Shape shape;
    // Includes alpha. The painter's translation is not part of the key, so a stroke redrawn at
    // another whole-pixel shift finds the same picture.
    quint64 colour;
    double width;
    double miterLimit;
    int style;
    std::array<double, 6> geometry;

    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const
    {
        std::size_t h = std::hash<int>()(static_cast<int>(key.shape));
        auto mix = [&h](std::uint64_t v) {
            // Mixing in the shifted h makes the result depend on order, so swapping two geometry
            // values normally changes the hash.
            h ^= std::hash<std::uint64_t>()(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        };
        mix(key.colour);
        mix(std::bit_cast<std::uint64_t>(key.width));
        mix(std::bit_cast<std::uint64_t>(key.miterLimit));
        mix(static_cast<std::uint64_t>(key.style));
        for (double g : key.geometry)
            mix(std::bit_cast<std::uint64_t>(g));
        return h;
    }
};

// A kept stroke: its picture and where its top left corner lies in the stroke's coordinates.
struct Layer {
    QPoint origin;
    QImage image;
};

class Cache {
public:
    bool Find(const Key& key, Layer& layer)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        // Moves the entry to the front as the most recently drawn. Splicing keeps list iterators
        // valid, so the index needs no update.
        m_order.splice(m_order.begin(), m_order, it->second);
        // QImage shares its pixels on copy, so this is cheap under the lock, and the caller's
        // picture survives a later eviction.
        layer = it->second->second;
        return true;
    }

    void Keep(const Key& key, const Layer& layer)
    {
        std::lock_guard lock(m_mutex);
        // Two threads can miss the same key and both render it, since rendering happens outside
        // the lock. The second picture is dropped here; otherwise the list would gain an entry
        // that the index does not point to.
        if (m_index.contains(key))
            return;
        m_order.emplace_front(key, layer);
        m_index.emplace(key, m_order.begin());
        m_bytes += static_cast<std::size_t>(layer.image.sizeInBytes());
        Trim();
    }

    std::size_t SetLimit(std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        const std::size_t old = m_limit;
        m_limit = bytes;
        Trim();
        return old;
    }

    std::size_t Bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_order.size();
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_index.clear();
        m_order.clear();
        m_bytes = 0;
    }

private:
    // Expects the caller to hold the mutex, which is not recursive. An empty list means zero
    // bytes, which cannot exceed the limit, so back() is only reached with an entry present. A
    // picture larger than the whole limit evicts everything, itself included, yet the caller can
    // still blit its own copy.
    void Trim()
    {
        while (m_bytes > m_limit) {
            m_bytes -= static_cast<std::size_t>(m_order.back().second.image.sizeInBytes());
            // The key is read from the list entry, so the index must be erased before the entry is
            // popped.
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
    }

    using Entry = std::pair<Key, Layer>;
    std::mutex m_mutex;
    std::list<Entry> m_order;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> m_index;
    std::size_t m_bytes = 0;
    std::size_t m_limit = GStrokeCache::kDefaultByteLimit;
};

Cache& TheCache()
{
    // Never deleted, so strokes drawn while static objects are being destroyed still find it.
    static auto* cache = new Cache();
    return *cache;
}

// A kept picture blended onto the painter's image matches a direct stroke only
// when nothing changes the blend: a premultiplied image, a whole-pixel shift,
// full opacity and plain source-over. The pen must be solid and wider than a
// pixel, and a line's caps round: Qt draws thinner pens, and lines with flat or
// square caps, with rasterizers that cut the shape at the clip, so the clip
// would change the pixels inside it.
bool Blittable(const QPainter& painter, const QPen& pen, Shape shape)
{
    // Written as a negated comparison so that a NaN width is turned away too.
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic()
        || !(pen.widthF() > 1.0) || (shape == Shape::Line && pen.capStyle() != Qt::RoundCap))
        return false;
    const QPaintDevice* device = painter.device();
    // The cast is valid only once devType has said that the device is an image.
    if (!device || device->devType() != QInternal::Image
        || static_cast<const QImage*>(device)->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform& t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy())
        && painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// Strokes larger than this are drawn straight onto the painter.
constexpr qreal kLargestLayerPixels = 512.0 * 512.0;

template <typename Stroke> void Draw(QPainter& painter, const QPen& pen, const Key& key, QRectF bounds, Stroke stroke)
{
    // Room for the pen's half width, square or round caps and the antialiased edge.
    const qreal margin = std::ceil(std::max(pen.widthF(), 1.0)) + 2.0;
    // A pen of width 3 gives a margin of 5, so a 40 × 40 box becomes 50 × 50.
    bounds.adjust(-margin, -margin, margin, margin);
    // Testing for finite edges also keeps NaN geometry out of the cache, where such a key would
    // never equal itself and so never be found.
    const bool fits = std::isfinite(bounds.left()) && std::isfinite(bounds.top()) && std::isfinite(bounds.right())
        && std::isfinite(bounds.bottom()) && bounds.width() * bounds.height() <= kLargestLayerPixels;
    auto direct = [&] {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        stroke(painter);
        painter.restore();
    };
    if (!fits || !Blittable(painter, pen, key.shape))
        return direct();
    Layer layer;
    if (!TheCache().Find(key, layer)) {
        // Rounding outward to whole pixels keeps the stroke's position within the pixel grid, and
        // with it the antialiasing: edges at -1.5 and 4.2 give -2 and 5, an image 7 pixels wide.
        const QPoint topLeft(static_cast<int>(std::floor(bounds.left())), static_cast<int>(std::floor(bounds.top())));
        const QPoint bottomRight(
            static_cast<int>(std::ceil(bounds.right())), static_cast<int>(std::ceil(bounds.bottom())));
        layer.origin = topLeft;
        layer.image
            = QImage(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y(), QImage::Format_ARGB32_Premultiplied);
        if (layer.image.isNull())
            return direct();
        // A new QImage has undefined pixels, which would otherwise be blended around the stroke.
        layer.image.fill(Qt::transparent);
        QPainter layerPainter(&layer.image);
        layerPainter.setRenderHint(QPainter::Antialiasing, true);
        layerPainter.translate(-topLeft.x(), -topLeft.y());
        layerPainter.setPen(pen);
        stroke(layerPainter);
        // Ended before the image is handed on, because copying a QImage that is still being
        // painted on duplicates its pixels instead of sharing them.
        layerPainter.end();
        TheCache().Keep(key, layer);
    }
    painter.drawImage(layer.origin, layer.image);
}

// Cap and join flags do not overlap in Qt's pen style values.
int PenStyle(const QPen& pen) { return static_cast<int>(pen.capStyle()) | static_cast<int>(pen.joinStyle()); }

} // namespace

void GStrokeCache::DrawArc(QPainter& painter, const QPen& pen, const QRectF& box, int startAngle, int spanAngle)
{
    const Key key { Shape::Arc, pen.color().rgba64(), pen.widthF(), pen.miterLimit(), PenStyle(pen),
        { box.x(), box.y(), box.width(), box.height(), static_cast<double>(startAngle),
            static_cast<double>(spanAngle) } };
    Draw(painter, pen, key, box, [&](QPainter& p) { p.drawArc(box, startAngle, spanAngle); });
}

void GStrokeCache::DrawLine(QPainter& painter, const QPen& pen, const QPointF& from, const QPointF& to)
{
    const Key key { Shape::Line, pen.color().rgba64(), pen.widthF(), pen.miterLimit(), PenStyle(pen),
        { from.x(), from.y(), to.x(), to.y(), 0.0, 0.0 } };
    // A line running left or up gives a rectangle of negative size, which the margin and the size
    // limit would misjudge. From (10, 0) to (2, 5) the width of -8 becomes 8, starting at 2.
    Draw(painter, pen, key, QRectF(from, to).normalized(), [&](QPainter& p) { p.drawLine(from, to); });
}

std::size_t GStrokeCache::GetByteCount() { return TheCache().Bytes(); }

std::size_t GStrokeCache::GetImageCount() { return TheCache().Count(); }

void GStrokeCache::Clear() { TheCache().Clear(); }

std::size_t GStrokeCache::SetByteLimit(std::size_t bytes) { return TheCache().SetLimit(bytes); }
