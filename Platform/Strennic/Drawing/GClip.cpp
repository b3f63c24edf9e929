/*
 * Cuts a polygon by the rectangle's four edges in turn, each pass taking the previous pass's
 * output. ClipEdge walks the edges and keeps inside points, adding a crossing wherever an edge
 * changes sides. An emptied polygon passes through the remaining passes unchanged.
 */
#include "Strennic/Drawing/GClip.h"

namespace {

// One Sutherland-Hodgman pass against the half-plane where inside(p) holds.
template <typename Inside, typename Cross>
std::vector<GGeoPoint<float>> ClipEdge(const std::vector<GGeoPoint<float>>& in, Inside inside, Cross cross)
{
    std::vector<GGeoPoint<float>> out;
    if (in.empty())
        return out;
    out.reserve(in.size() + 4);
    // Starting from the last point makes the closing edge the first one tested.
    GGeoPoint<float> previous = in.back();
    for (const auto& current : in) {
        const bool curIn = inside(current);
        const bool prevIn = inside(previous);
        if (curIn) {
            // The crossing goes in before the current point to keep the outline's order.
            if (!prevIn)
                out.push_back(cross(previous, current));
            out.push_back(current);
        } else if (prevIn) {
            out.push_back(cross(previous, current));
        }
        previous = current;
    }
    return out;
}

GGeoPoint<float> AtX(GGeoPoint<float> a, GGeoPoint<float> b, float x)
{
    // Called only when a and b lie on different sides, so b.x - a.x is not zero. From x = -2 to 6
    // with the edge at 0, t is 0.25.
    const float t = (x - a.x) / (b.x - a.x);
    return { x, a.y + (b.y - a.y) * t };
}

GGeoPoint<float> AtY(GGeoPoint<float> a, GGeoPoint<float> b, float y)
{
    const float t = (y - a.y) / (b.y - a.y);
    return { a.x + (b.x - a.x) * t, y };
}

} // namespace

std::vector<GGeoPoint<float>> Clip(const std::vector<GGeoPoint<float>>& polygon, const GGeoRect<float>& rect)
{
    using P = GGeoPoint<float>;
    // With swapped sides no point could pass both opposite tests.
    const GGeoRect<float> r = rect.Normalized();
    auto out = ClipEdge(
        polygon, [&](P p) { return p.x >= r.left; }, [&](P a, P b) { return AtX(a, b, r.left); });
    out = ClipEdge(
        out, [&](P p) { return p.x <= r.right; }, [&](P a, P b) { return AtX(a, b, r.right); });
    out = ClipEdge(
        out, [&](P p) { return p.y >= r.top; }, [&](P a, P b) { return AtY(a, b, r.top); });
    out = ClipEdge(
        out, [&](P p) { return p.y <= r.bottom; }, [&](P a, P b) { return AtY(a, b, r.bottom); });
    return out;
}
