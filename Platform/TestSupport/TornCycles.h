#pragma once
// Judging a recording of a source that plays a known signal through a JACK server.
//
// A JACK client's output port has one buffer. When the source is late for its cycle on a loaded
// machine, the server goes on and the next client reads that buffer while the source still writes
// it: one port copied before the source's writes and the other after them, a run of frames whose
// channels disagree. Such a run is a cycle the server lost, never longer than one; anything else
// that makes the channels disagree (a shifted channel, a wrong format) spans far more.

#include <cstddef>

namespace testsupport {

struct DisagreeingRuns {
    std::size_t runs = 0; // runs of consecutive frames whose channels disagree
    std::size_t longest = 0; // frames in the longest of them
};

// disagrees(i): whether frame i's channels disagree.
template <typename Disagrees> DisagreeingRuns disagreeingRuns(std::size_t frames, Disagrees disagrees)
{
    DisagreeingRuns found;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= frames; ++i) {
        if (i < frames && disagrees(i)) {
            ++run;
            continue;
        }
        if (run) {
            ++found.runs;
            found.longest = run > found.longest ? run : found.longest;
        }
        run = 0;
    }
    return found;
}

} // namespace testsupport
