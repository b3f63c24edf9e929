#pragma once
// Settings every audio I/O thread runs with.

// Denormal numbers would slow every kernel of the render: flush them to zero
// (flush-to-zero and denormals-are-zero on x86). Cheap enough to call per cycle.
void SetRealtimeFloatingPointMode();
