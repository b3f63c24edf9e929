#pragma once
// Set to 1 by the sequencer when a preroll starts playback afresh; whoever
// keeps state across passes may read and clear it. Any thread.
#include <atomic>
#include <cstdint>

extern std::atomic<std::int32_t> doRestart;
