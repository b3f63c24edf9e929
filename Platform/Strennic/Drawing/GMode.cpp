#include "Strennic/Drawing/GMode.h"

#include <algorithm>

void GMode::Apply(QPainter& painter) const
{
    switch (operation) {
    case 0:
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        break;
    case 1:
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        break;
    default:
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    // A mask without the alpha bit leaves the backdrop's coverage alone: draw at full weight.
    painter.setOpacity(std::clamp(opacity, 0l, 255l) / 255.0);
}
