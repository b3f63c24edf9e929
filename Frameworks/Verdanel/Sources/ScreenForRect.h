#pragma once
// The screen a window on a rectangle belongs to: the one it covers most (the first on equal
// areas); when it covers none, the nearest by the distance of their centres (the sum of the
// horizontal and vertical distances, each in whole points; the first on ties), unless asked
// for none in that case.
#include <vector>

#include <QRect>

class QScreen;

QScreen* ScreenForRect(const QRect& rect, bool noneWhenNoScreenMeetsIt);
// The same choice among screen frames: the index of the one chosen, or -1.
int IndexOfScreenForRect(const std::vector<QRect>& screenFrames, const QRect& rect, bool noneWhenNoScreenMeetsIt);
