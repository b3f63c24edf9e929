#pragma once
// What the system tells a test of another thread of its process: whether it is asleep (waiting on a
// lock, a condition or I/O). A test that checks that a thread waits, or that a call waits for work
// from another thread, waits for that thread to be asleep instead of guessing how long it takes to
// get there.
#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// The calling thread's id in the system, for isAsleep from another thread.
inline pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

// Whether the thread of this process is asleep now; false once it has ended.
inline bool isAsleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state follows the name, which is in brackets and may hold any character.
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos || name + 2 >= line.size())
        return false;
    return line[name + 2] == 'S' || line[name + 2] == 'D';
}

} // namespace testsupport
