#pragma once

// Start and end in seconds.
struct SecondRange {
    double start = 0.0;
    double end = 0.0;
};
