/*
 * Holds the given image in slot 0 of the inherited image list and draws it from the view's origin.
 */
#include "Strennic/Views/GPicture.h"

#include "Strennic/Images/GImage.h"

GPicture::GPicture(GView* parent, const TInfo& info, GImage* image, bool, long type, long number)
    : GView(parent, info)
    , m_lType(type)
    , m_lNumber(number)
{
    if (image)
        SetImage(0, image);
}

void GPicture::Draw(QPainter& painter)
{
    if (GImage* image = GetImage(0))
        image->Draw(painter, 0.0f, 0.0f);
}
