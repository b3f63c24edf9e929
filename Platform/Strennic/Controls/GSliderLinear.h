#pragma once
// A fader: one or more thumbs, thumb k moving element k along its own straight
// track from a start point (the lowest position) to an end point. Image slot 0
// is the first thumb, 1 the second; slot 2 the first track, 5 the second.
#include "Strennic/Controls/GControl.h"

#include <QImage>

#include <vector>

class GSliderLinear : public GControl {
public:
    GSliderLinear(GView* parent, const TInfo& info, long thumbs);

    // Track from start to end and the point of the thumb image that sits on it.
    void SetGeometrie(
        const GGeoPoint<float>& start, const GGeoPoint<float>& end, const GGeoPoint<float>& hotSpot, long thumb = 0);
    void SetHotSpot(const GGeoPoint<float>& hotSpot, long thumb = 0);
    long GetThumbCount() const { return static_cast<long>(m_thumbs.size()); }
    GGeoPoint<float> GetTrackStart(long thumb = 0) const;
    GGeoPoint<float> GetTrackEnd(long thumb = 0) const;
    GGeoPoint<float> GetHotSpot(long thumb = 0) const;
    // Where the thumb's hot spot is now, in the control's coordinates.
    GGeoPoint<float> ThumbPoint(long thumb) const;

    void Draw(QPainter& painter) override;
    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    void MouseDrag(const GGeoPoint<long>& point, long modifiers) override;
    void MouseUp(const GGeoPoint<long>& point, long modifiers) override;

protected:
    long DefaultMaxPos() const override { return 100; }
    long ElementAt(const GGeoPoint<long>& point) const override;
    long FocusKey() const override { return m_lFocusThumb; }
    bool KeyDown(long character, long modifiers) override;
    // Where along its track (0 … 1) a thumb stands, and the position for such a place.
    virtual float ThumbFraction(long thumb) const { return Fraction(thumb); }
    virtual long PositionForFraction(long thumb, float fraction) const { return PositionAt(thumb, fraction); }
    virtual void DrawValueBar(QPainter& painter);
    virtual void DrawOverThumbs(QPainter& painter) { }

private:
    struct Thumb {
        GGeoPoint<float> start;
        GGeoPoint<float> end;
        GGeoPoint<float> hot;
    };
    void DrawTrack(QPainter& painter, long thumb, long slot);
    float Project(long thumb, const GGeoPoint<float>& point) const;

    std::vector<Thumb> m_thumbs;
    long m_lDragThumb = -1;
    long m_lFocusThumb = 0;
    float m_fDownFraction = 0.0f;
    float m_fGrabOffset = 0.0f;
    GGeoPoint<float> m_downPoint;
    QImage m_trackCache[2];
    long m_trackCacheKey[2] = { -1, -1 };
};
