#pragma once
// The level picture of a spectral gate: levels below and above a band, the
// energies inside it and its threshold (elements 1 … 5), the band's width and
// centre (elements 6 and 7), each against its own maximum.
#include "Strennic/Graphs/GGraphView.h"

class GGraphSG : public GGraphView {
public:
    GGraphSG(GView* parent, const TInfo& info);

    void SetMaxValue(long maximum, long key);
    void SetValue(long value, long key);

protected:
    long DefaultMaxPos() const override { return 100; }
    void DrawGraph(QPainter& painter) override;
};
