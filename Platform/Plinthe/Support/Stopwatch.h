#pragma once
// Measures elapsed wall time for progress reports; runs from construction.
#include <chrono>

class Stopwatch {
public:
    Stopwatch() { start(); }
    void start() { m_start = std::chrono::steady_clock::now(); }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

private:
    std::chrono::steady_clock::time_point m_start;
};
