#pragma once
// A view that shows one image of the table, such as an editor's background.
#include "Strennic/Views/GView.h"

class GPicture : public GView {
public:
    // The picture keeps the image; its frame comes from the creation record.
    GPicture(GView* parent, const TInfo& info, GImage* image, bool flag, long type, long number);

    long GetPictureType() const { return m_lType; }
    long GetNumber() const { return m_lNumber; }
    void Draw(QPainter& painter) override;

private:
    long m_lType;
    long m_lNumber;
};
