#pragma once
// What the delay shells share: the coupled cut controllers, the delay a note
// value and groove give at a tempo, and writing it into a display of the editor.
#include "Harnix/Editors/EditorRow.h"

class CPROCPlugIn;
class GControl;

namespace delayshell {

// High Cut pushes Low Cut down and Low Cut pushes High Cut up, so the low cut never lies above the high cut.
void CoupleCuts(CPROCPlugIn& plugIn, int highCut, int lowCut);
// Groove × 4800 ÷ Note: in milliseconds at a tempo once divided by it, the figure the kernels take otherwise.
inline float NoteFigure(float groove, float note) { return note != 0.0f ? groove * 4800.0f / note : 0.0f; }
float NoteMilliseconds(float groove, float note, float tempo);
// A point below the builders' size, so " 540 ms" and "120.0BPM" fit the displays' 48 pixels.
void FitDisplay(GControl* display);
// Writes the delay in the format into the display (when there is one) and redraws it.
void ShowDelay(GControl* display, const char* format, float milliseconds);
// One of the four note buttons of a row at y; the value is the note it picks.
inline EditorRow NoteButton(int x, int y, int value, int id)
{
    return {
        .builder = EditorRow::Builder::Button, .x = x, .y = y, .colour = value, .id = id, .image = "fx_button_03"
    };
}

} // namespace delayshell
