#pragma once
// Start and end of the toolkit in a process. The first Init makes sure a Qt GUI
// application exists (a headless one when there is no display), so editors can
// paint and lay out text anywhere, tests included.

struct GInitInfo {
    void* instance = nullptr;
    const char* applicationName = nullptr;
    void* reserved = nullptr;
};

class GMain {
public:
    // Answers nonzero on success; calls nest, each Init wanting one Term.
    static long Init(const GInitInfo& info);
    static void Term();
    static long GetInitCount();
    static const char* GetStrennicVersionName();
};
