#pragma once
// An image of the effect image table, found by name and decoded once per
// process. Button strips hold several pictures: three state columns (off, on,
// pressed) by one row per picture, each frame inside a one-pixel gutter.
#include "Strennic/Core/GRefCounted.h"
#include "Strennic/Drawing/GGeoRect.h"

#include <QImage>

#include <string>

class QPainter;
namespace QIV {
class GResFormat;
}

class GImage : public GRefCounted {
public:
    // The image of that name; throws GResException when the table has no such
    // image or its data is not a PNG. Every call for a name answers the same object.
    static GImage* Create(const char* name);
    static GImage* Create(const QIV::GResFormat* record);

    const std::string& GetName() const { return m_name; }
    const QImage& GetQImage() const { return m_image; }
    long GetWidth() const { return m_image.width(); }
    long GetHeight() const { return m_image.height(); }

    bool IsMultiFrame() const { return m_lRows > 0; }
    long GetFrameRows() const { return m_lRows; }
    long GetFrameWidth() const { return IsMultiFrame() ? (GetWidth() - 1) / kColumns - 1 : GetWidth(); }
    long GetFrameHeight() const { return IsMultiFrame() ? (GetHeight() - 1) / m_lRows - 1 : GetHeight(); }
    // The frame of a state column and picture row, held to those that exist.
    GGeoRect<long> GetFrameRect(long column, long row) const;

    void Draw(QPainter& painter, float x, float y) const;
    void DrawFrame(QPainter& painter, float x, float y, long column, long row) const;

    static constexpr long kColumns = 3;

private:
    GImage(std::string name, QImage image, long rows);

    std::string m_name;
    QImage m_image;
    long m_lRows;
};
