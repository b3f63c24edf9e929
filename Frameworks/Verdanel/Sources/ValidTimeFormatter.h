#pragma once
// Keeps a time text to at most 11 characters of digits, white space, ".", ";" and ":"
// ("01:02:03.04", "1;30") and passes it through unchanged.
#include "Verdanel/PositionTextFormatter.h"

class ValidTimeFormatter : public PositionTextFormatter {
public:
    static constexpr qsizetype kMaximumLength = 11;

    ValidTimeFormatter();
};
