#pragma once
// The older editor set-up and event functions, kept for shells written against them.
#include "Strennic/Core/GEventRecord.h"

class CPROCFXPlugIn;
class GBaseView;
class GControl;
class GWindow;

// Creates a root view at the rectangle and attaches it to the window; answers 0.
long GCreateBase(GBaseView*& root, long x, long y, long width, long height, GWindow* window, long);
// Hands the record to the root view: −1 without a root view, −2 for key records;
// a null record while the effect has changes pending brings the controls up to date.
long GEvent(
    CPROCFXPlugIn* effect, GBaseView* root, const GEventRecord* event, GControl** controls, unsigned long slotCount);
