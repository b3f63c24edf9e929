#pragma once
// Which menu items of the tagging window are enabled, from the window's state alone, so the
// rule is the same for the menu bar, the buttons and the tests.
#include <string_view>

class ZTMenuValidation {
public:
    struct State {
        // 0 no file, 1 one file, 2 several files selected.
        int taggingState = 0;
        bool selectedFileIsEdited = false;
        bool anyFileIsEdited = false;
        int numberOfFiles = 0;
        // The division pop-up's selected item and its number of items.
        int divisionIndex = 0;
        int numberOfDivisions = 0;
        int detectionPercent = 0;
    };

    static bool isEnabled(std::string_view action, int tag, const State& state);
};
