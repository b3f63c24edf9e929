#pragma once
// Keeps a beat text to at most 10 characters of digits, white space and "." ("12.3.240") and
// passes it through unchanged.
#include "Verdanel/PositionTextFormatter.h"

class ValidBeatFormatter : public PositionTextFormatter {
public:
    static constexpr qsizetype kMaximumLength = 10;

    ValidBeatFormatter();
};
