#pragma once
// An effect's editor declared as data: its size, its number of control slots,
// its background image and its control rows in building order.
#include "Harnix/EditorRow.h"

#include <vector>

struct EditorDescription {
    long width = 0;
    long height = 0;
    unsigned long slotCount = 0;
    const char* background = "";
    std::vector<EditorRow> rows {};
};
