#pragma once
// The band graph of a multiband editor: up to four bands side by side, split
// at up to three crossovers. Elements 0 … 3 are the bands' handles (dragged up
// and down), 4 … 6 the crossovers (dragged sideways), lowest band first.
#include "Strennic/Graphs/GGraphView.h"

class GFXGraphMB : public GGraphView {
public:
    GFXGraphMB(GView* parent, const TInfo& info);

    void SetBandCount(long count);
    long GetBandCount() const { return m_lBandCount; }
    long GetCurrentBand() const { return m_lCurrentBand; }
    void SetCurrentBand(long band);
    // Drops every element, for a new set of handles.
    void ResetValues();
    // A band's curve corners as fractions of the level range: floor, expander
    // and compressor corners on the input axis, then their outputs.
    void SetRatio(long band, float floorIn, float expanderIn, float compressorIn, float floorOut, float expanderOut,
        float compressorOut);
    // The six corner values of a band, in SetRatio's order.
    const float* GetRatio(long band) const { return m_ratios[band & 3]; }

    void Draw(QPainter& painter) override;
    bool MouseDown(const GGeoPoint<long>& point, long modifiers) override;
    void MouseDrag(const GGeoPoint<long>& point, long modifiers) override;
    void MouseUp(const GGeoPoint<long>& point, long modifiers) override;

    static constexpr long kCrossoverKey = 4;

protected:
    long DefaultMaxPos() const override { return 100; }
    long ElementAt(const GGeoPoint<long>& point) const override;
    long FocusKey() const override { return m_lCurrentBand; }
    void DrawGraph(QPainter& painter) override;

private:
    bool InUse(long key) const;
    float CrossoverX(long index) const; // index 0 … bands − 2
    GGeoPoint<float> HandlePoint(long key) const;

    long m_lBandCount = 4;
    long m_lCurrentBand = 0;
    long m_lDragKey = -1;
    float m_ratios[4][6] = {};
};
