/*
 * Draws a button from a multi-frame strip, from one picture per state, or through GButton when it
 * finds no image.
 */
#include "Strennic/Controls/GImageButton.h"

#include "Strennic/Images/GImage.h"

#include <QPainter>

void GImageButton::Draw(QPainter& painter)
{
    GImage* strip = GetImage(0);
    const bool on = GetControlPos(0) != 0;
    if (strip && strip->IsMultiFrame()) {
        strip->DrawFrame(painter, 0.0f, 0.0f, IsPressed() ? 2 : (on ? 1 : 0), GetValue());
        return;
    }
    // Single pictures: a lit indicator also shows its value.
    const bool lit = on || (GetBehavior() == kIndicator && GetValue() != 0);
    // Pressed wins over lit. An empty slot falls back to slot 0, which may be empty too.
    GImage* image = GetImage(IsPressed() ? 1 : (lit ? 2 : 0));
    if (!image)
        image = strip;
    if (image) {
        const QImage& q = image->GetQImage();
        painter.drawImage(QRectF(0, 0, GetFrame().Width(), GetFrame().Height()), q);
    } else {
        GButton::Draw(painter);
    }
}
