#pragma once

// Functions that sit right after an unwind entry covering no code, in a shared library of their own:
// an exception thrown from or through them must still reach the caller's handler.
namespace unwindcheck {

// Throws std::runtime_error(what) from the cold text section.
[[noreturn]] void throwFromColdPath(const char* what);

// Calls callback(value) from a frame that holds a cleanup; counts the cleanup's run in *cleanups.
int callThrough(int (*callback)(int), int value, int* cleanups);

} // namespace unwindcheck
