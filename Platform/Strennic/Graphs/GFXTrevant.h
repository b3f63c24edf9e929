#pragma once
// A shaded plane shown in a graph: its image factory renders the plane into a
// round picture of the given size, centred in the view over its backdrop (slot 0).
#include "Strennic/Controls/GControl.h"
#include "Strennic/Images/GImgFactory.h"

class GFXTrevant : public GControl {
public:
    GFXTrevant(GView* parent, const TInfo& info, long size);

    GImgFactory& GetFactory() { return m_factory; }
    long GetSize() const { return m_lSize; }
    // Renders the factory's plane and asks for a redraw.
    void Render(int mode, bool flag);

    void Draw(QPainter& painter) override;
    bool AcceptsFocus() const override { return false; }

private:
    long m_lSize;
    GImgFactory m_factory;
};
