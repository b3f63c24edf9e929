#pragma once
// The editors' fonts: the fixed-pitch font of value fields and the proportional
// font of labels, each drawn at a size in pixels.
#include <QFont>

class GFont {
public:
    enum Kind { kFixed, kSystem };
    static const GFont sFixed;
    static const GFont sSystem;

    explicit constexpr GFont(Kind kind)
        : m_kind(kind)
    {
    }
    Kind GetKind() const { return m_kind; }
    QFont ToQFont(float size) const;

private:
    QFont Make(int pixels) const;
    Kind m_kind;
};
