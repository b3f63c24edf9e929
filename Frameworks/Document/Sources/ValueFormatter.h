#pragma once
// Turns a parameter value into display text; views hand one to tool tips.
#include <string>

class ValueFormatter {
public:
    virtual ~ValueFormatter() = default;
    virtual std::string valueToString(float value) const = 0;
};
