#pragma once
// A knob: each handle k moves element k round a centre, from a start angle (the
// lowest position) to an end angle, clockwise (direction 0) or anticlockwise.
// Angles are in degrees, counted anticlockwise from three o'clock; equal start
// and end angles make a full turn. Image slot 2 is the knob, 0 and 1 the handles.
#include "Strennic/Controls/GControl.h"

#include <vector>

class GSliderRadial : public GControl {
public:
    GSliderRadial(GView* parent, const TInfo& info, long handles);

    void SetGeometrie(const GGeoPoint<float>& centre, float radius, float startAngle, float endAngle, long direction,
        long handle = 0);
    void SetHotSpot(const GGeoPoint<float>& hotSpot, long handle = 0);
    long GetHandleCount() const { return static_cast<long>(m_handles.size()); }
    GGeoPoint<float> GetCentre(long handle = 0) const { return Handle(handle).centre; }
    float GetRadius(long handle = 0) const { return Handle(handle).radius; }
    float GetStartAngle(long handle = 0) const { return Handle(handle).start; }
    float GetEndAngle(long handle = 0) const { return Handle(handle).end; }
    long GetDirection(long handle = 0) const { return Handle(handle).direction; }
    GGeoPoint<float> GetHotSpot(long handle = 0) const { return Handle(handle).hot; }
    // The handle's angle now, and where its hot spot is.
    float HandleAngle(long handle) const;
    GGeoPoint<float> HandlePoint(long handle) const;

    void Draw(QPainter& painter) override;
    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    void MouseDrag(const GGeoPoint<long>& point, long modifiers) override;
    void MouseUp(const GGeoPoint<long>& point, long modifiers) override;

    // Pixels of vertical travel for the whole range.
    static constexpr float kDragTravel = 160.0f;

protected:
    long DefaultMaxPos() const override { return 100; }
    long ElementAt(const GGeoPoint<long>& point) const override;
    long FocusKey() const override { return m_lFocusHandle; }

private:
    struct Handle_ {
        GGeoPoint<float> centre;
        float radius;
        float start;
        float end;
        long direction;
        GGeoPoint<float> hot;
    };
    const Handle_& Handle(long handle) const
    {
        return m_handles[static_cast<std::size_t>(handle < 0 || handle >= GetHandleCount() ? 0 : handle)];
    }
    float Sweep(long handle) const;

    std::vector<Handle_> m_handles;
    long m_lDragHandle = -1;
    long m_lFocusHandle = 0;
    float m_fDownFraction = 0.0f;
    GGeoPoint<long> m_downPoint;
};
