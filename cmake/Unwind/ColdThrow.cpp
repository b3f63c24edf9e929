// Compilers give code that compiles to nothing an unwind entry of no length: GCC for the empty cold
// part of a function it split in two, either compiler for a function whose body is unreachable. That
// entry starts where the next function does. A linker that keeps one entry per address in the
// unwinder's search table may keep the empty one; the unwinder then finds nothing for the next
// function, and an exception thrown from or through it ends the program. Each function here follows
// such an entry. The build links with a fast linker only once this file's program (built with
// UNWINDCHECK_PROGRAM) catches its exceptions; the tests throw through them across a shared library.
#include "ColdThrow.h"

#include <stdexcept>

asm(".pushsection .text.unlikely\n\t.cfi_startproc\n\t.cfi_endproc\n\t.popsection\n\t"
    ".pushsection .text.unwindcheck_through\n\t.cfi_startproc\n\t.cfi_endproc\n\t.popsection");

namespace unwindcheck {

[[gnu::cold, gnu::noinline, gnu::section(".text.unlikely")]] void throwFromColdPath(const char* what)
{
    throw std::runtime_error(what);
}

namespace {
struct CountedCleanup {
    int* count;
    ~CountedCleanup() { ++*count; }
};
} // namespace

[[gnu::noinline, gnu::section(".text.unwindcheck_through")]] int callThrough(
    int (*callback)(int), int value, int* cleanups)
{
    CountedCleanup cleanup { cleanups };
    return callback(value) + 1;
}

} // namespace unwindcheck

#ifdef UNWINDCHECK_PROGRAM
static int throwingCallback(int value) { unwindcheck::throwFromColdPath(value ? "thrown" : "zero"); }

int main()
{
    int cleanups = 0;
    try {
        unwindcheck::callThrough(&throwingCallback, 1, &cleanups);
    } catch (const std::runtime_error&) {
        return cleanups == 1 ? 0 : 2;
    }
    return 1;
}
#endif
