#pragma once
// The values one controller offers, declared once beside the kernel that reads
// them: the effect's controller row takes its minimum and maximum from it and
// the kernel clamps its argument to it, so the two cannot drift apart.
struct ParameterRange {
    float minimum;
    float maximum;
};

// Whether every value of inner lies in outer: a kernel that takes more than its
// control offers says so with a static_assert on this.
constexpr bool Contains(ParameterRange outer, ParameterRange inner)
{
    return outer.minimum <= inner.minimum && inner.maximum <= outer.maximum;
}

// The values either range offers: what a kernel shared by several controls accepts.
constexpr ParameterRange Union(ParameterRange a, ParameterRange b)
{
    return { a.minimum < b.minimum ? a.minimum : b.minimum, a.maximum > b.maximum ? a.maximum : b.maximum };
}
