#pragma once
// Makes memory resident in one call instead of one page fault per page as it is first written. A fault costs
// tens of microseconds on a virtual machine, a page made resident in bulk about one: buffers certain to be
// written soon (sample windows, the mixer units' buffers) are brought in this way.
#include <cstddef>

namespace zeltrix {

class CResidentMemory {
public:
    // Every page the bytes touch; the values stay as they are. Does nothing where the system cannot.
    // Never on the render thread: it is a system call.
    static void populate(void* begin, std::size_t byteCount) noexcept;
};

} // namespace zeltrix
