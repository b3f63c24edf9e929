#pragma once
// An effect's editor declared as data: its size, its number of control slots,
// its background image, the plain panels that group its controls, and its
// control rows in building order.
#include "Harnix/Editors/EditorRow.h"

#include <vector>

struct EditorDescription {
    long width = 0;
    long height = 0;
    unsigned long slotCount = 0;
    const char* background = "";
    // A plain view on the background; rows with panel n are built on the n-th of these.
    struct Panel {
        long id = 0;
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;
    };
    std::vector<Panel> panels {};
    std::vector<EditorRow> rows {};
};
