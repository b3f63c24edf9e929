#pragma once
// An X server (Xvfb) started for one test on a display number of its own, and
// stopped by its process id when the test is done. Name() is empty when none
// could be started.
#include <string>
#include <sys/types.h>

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty.
    const std::string& Name() const { return m_display; }

private:
    bool Running();
    void Stop();

    pid_t m_pid = 0;
    std::string m_display;
};

} // namespace testsupport
