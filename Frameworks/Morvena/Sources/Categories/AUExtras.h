#pragma once
// What the effect editing interface adds to the song's parameters: the value names of an
// indexed parameter, learnt from the engine once and kept in the parameter, and its number of
// values. Engine exceptions leave as platform exceptions. Main thread only.
#include <optional>
#include <string>
#include <vector>

class LoopParameter;

class AUExtras {
public:
    // Nothing when the parameter has no value names, or no engine runs to ask.
    static std::optional<std::vector<std::string>> indexedParameterValueStrings(LoopParameter* parameter);
    // The number of value names, else maximum + 1 - minimum truncated; 0 without an engine.
    static int numberOfIndexedValues(LoopParameter* parameter);
};
