#pragma once
// A line graph that also marks two frequency bands, each by its centre and
// width (both 0 … 1 across the graph).
#include "Strennic/Graphs/GFXGraphLine.h"

class GFXGraphGrumbel : public GFXGraphLine {
public:
    GFXGraphGrumbel(GView* parent, const TInfo& info);

    void SetCenter(float centre, int band);
    void SetBandwidth(float width, int band);
    float GetCenter(int band) const { return m_bands[Index(band)].centre; }
    float GetBandwidth(int band) const { return m_bands[Index(band)].width; }

protected:
    void DrawGraph(QPainter& painter) override;

private:
    struct Band {
        float centre = 0.5f;
        float width = 0.2f;
    };
    static std::size_t Index(int band) { return band == 1 ? 1 : 0; }
    Band m_bands[2];
};
