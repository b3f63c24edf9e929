#pragma once
// An outline built from moves and lines, drawn by a polygon graph.
#include "Strennic/Drawing/GDrawable.h"

#include <QPainterPath>

class GPath : public GDrawable {
public:
    GPath() = default;

    void MakeEmpty() { m_path = QPainterPath(); }
    void AddMoveTo(float x, float y) { m_path.moveTo(x, y); }
    void AddLineTo(float x, float y);
    void AddClose() { m_path.closeSubpath(); }
    bool IsEmpty() const { return m_path.isEmpty(); }
    long GetElementCount() const { return m_path.elementCount(); }

    void Paint(QPainter& painter, float dx, float dy) const override;

private:
    QPainterPath m_path;
};
