#pragma once
// What a benchmark checks before it reports a figure: that its output is the work it claims. A figure
// measured on the wrong work (a stretch that did not stretch, an effect that passed its input through) says
// nothing, so a wrong output ends the program with the reason and a failing status, which also fails the
// suite's run of each program's first benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

// Ends the program when `fault` says what is wrong; does nothing when it is empty.
inline void requireOutput(const std::string& fault, const char* benchmark)
{
    if (fault.empty())
        return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the output is not the work measured: %s\n", benchmark, fault.c_str());
    std::_Exit(3);
}

struct OnsetMatch {
    std::size_t missed = 0; // expected onsets with none found near
    std::size_t stray = 0; // found onsets with none expected near
    std::string describe() const
    {
        return std::to_string(missed) + " expected onsets missed, " + std::to_string(stray) + " found off them";
    }
};

// How found onsets match expected ones, within `tolerance` frames.
template <typename Found, typename Expected>
OnsetMatch matchOnsets(const Found& found, const Expected& expected, double tolerance)
{
    OnsetMatch match;
    const auto near = [tolerance](double a, double b) { return std::fabs(a - b) <= tolerance; };
    for (const auto e : expected)
        match.missed += std::none_of(found.begin(), found.end(), [&](auto f) { return near(double(f), double(e)); });
    for (const auto f : found)
        match.stray
            += std::none_of(expected.begin(), expected.end(), [&](auto e) { return near(double(f), double(e)); });
    return match;
}

} // namespace benchsupport
