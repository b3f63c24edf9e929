/*
 * Hands out decoded images from a process-wide cache keyed by name. A lookup by name tries the
 * cache, then finds the table record and passes it to the record overload, which decodes, converts
 * and stores the image. The cache's reference keeps the image alive, so callers get a plain
 * pointer. One mutex guards the cache in both overloads.
 */
#include "Strennic/Images/GImage.h"

#include "QIV/GResFormat.h"
#include "QIV/ResourceMap.h"
#include "Strennic/Core/GRP.h"
#include "Strennic/Core/GResException.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Pictures per strip of the button images; every other image is a single picture.
long StripRows(const std::string& name)
{
    static const std::map<std::string, long> rows {
        { "fx_button_01", 5 },
        { "fx_button_02", 19 },
        { "fx_button_03", 8 },
        { "fx_button_04", 4 },
        { "fx_button_05", 1 },
        { "fx_button_06", 1 },
        { "fx_button_07", 1 },
        { "fx_button_08", 4 },
        { "fx_button_09", 1 },
        { "fx_button_10", 1 },
        { "fx_button_11", 1 },
        { "fx_button_12", 5 },
    };
    auto it = rows.find(name);
    return it == rows.end() ? 0 : it->second;
}

std::mutex gCacheMutex;
std::map<std::string, GRP<GImage>>& ImageCache()
{
    // Allocated once and never deleted, so the cached images are not torn down during static
    // destruction at exit.
    static auto* cache = new std::map<std::string, GRP<GImage>>();
    return *cache;
}

} // namespace

GImage::GImage(std::string name, QImage image, long rows)
    : m_name(std::move(name))
    , m_image(std::move(image))
    , m_lRows(rows)
{
}

GImage* GImage::Create(const char* name)
{
    if (!name)
        throw GResException("(null)");
    {
        // The inner scope frees the lock before the record overload takes the same mutex, which is
        // not recursive; still holding it would deadlock.
        std::lock_guard lock(gCacheMutex);
        auto it = ImageCache().find(name);
        if (it != ImageCache().end())
            return it->second.Get();
    }
    const QIV::GResFormat* record = nullptr;
    if (!GetRessource(name, &record) || !record)
        throw GResException(name);
    return Create(record);
}

GImage* GImage::Create(const QIV::GResFormat* record)
{
    if (!record || !record->GetName())
        throw GResException("(null)");
    const std::string name = record->GetName();
    std::lock_guard lock(gCacheMutex);
    // Looked up again under this lock, since another thread may have stored the image after the
    // first check.
    auto it = ImageCache().find(name);
    if (it != ImageCache().end())
        return it->second.Get();
    QImage decoded;
    // A failed decode throws before anything is stored, so a later call tries again.
    if (!record->GetData() || record->GetSize() == 0
        || !decoded.loadFromData(record->GetData(), static_cast<int>(record->GetSize()), "PNG"))
        throw GResException(name);
    // Premultiplied pixels are what QPainter blends fastest.
    auto* image = new GImage(name, decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), StripRows(name));
    ImageCache()[name] = image;
    return image;
}

GGeoRect<long> GImage::GetFrameRect(long column, long row) const
{
    if (!IsMultiFrame())
        return { 0, 0, GetWidth(), GetHeight() };
    column = std::clamp(column, 0l, kColumns - 1);
    row = std::clamp(row, 0l, m_lRows - 1);
    const long w = GetFrameWidth();
    const long h = GetFrameHeight();
    // A frame takes its size plus one gutter pixel, after a leading one: a 100 wide strip has
    // frames (100 - 1) / 3 - 1 = 32 wide, and column 1 starts at 1 + 33 = 34 and ends before 66.
    const long x = 1 + column * (w + 1);
    const long y = 1 + row * (h + 1);
    return { x, y, x + w, y + h };
}

void GImage::Draw(QPainter& painter, float x, float y) const { painter.drawImage(QPointF(x, y), m_image); }

void GImage::DrawFrame(QPainter& painter, float x, float y, long column, long row) const
{
    const GGeoRect<long> r = GetFrameRect(column, row);
    painter.drawImage(QPointF(x, y), m_image, QRectF(r.left, r.top, r.Width(), r.Height()));
}
