/*
 * Keeps a set of kind bits for each thread and aborts the process when a function is entered on a
 * thread of the wrong kind. Marks change only the calling thread's own bits, so no lock is needed.
 * The two Require functions ask IsMarked and hand a mismatch to Fail, which prints the function
 * and the kinds concerned before it aborts.
 */
#include "Foundation/ThreadKind.h"

#include <cstdio>
#include <cstdlib>

#include "Foundation/MainThread.h"

namespace foundation {

namespace {

// One set of kinds per thread, in this library only, so that every library and test reads the same marks.
thread_local unsigned t_kinds = 0;

const char* NameOf(unsigned kind)
{
    switch (ThreadKind(kind)) {
    case ThreadKind::Render:
        return "render";
    case ThreadKind::Main:
        return "main";
    case ThreadKind::Sequencer:
        return "sequencer";
    case ThreadKind::MIDI:
        return "MIDI";
    case ThreadKind::Writer:
        return "writer";
    }
    return "unknown";
}

[[noreturn]] void Fail(const char* function, ThreadKind kinds, bool expected) noexcept
{
    if (kinds == ThreadKind::Render) {
        std::fprintf(stderr, "real-time check: %s %s\n", function,
            expected ? "is a render-thread entry point, called on a thread not marked real-time"
                     : "is control-side, called on a real-time thread");
    } else {
        std::fprintf(stderr, "thread check: %s %s ", function, expected ? "runs on the" : "never runs on the");
        const char* separator = "";
        // Main | Sequencer is 6: bit 1 is skipped, 2 and 4 print "main or sequencer", and 8 ends
        // the loop. The test against 0 ends it if the shift runs off the top bit.
        for (unsigned kind = 1; kind != 0 && kind <= unsigned(kinds); kind <<= 1) {
            if (unsigned(kinds) & kind) {
                std::fprintf(stderr, "%s%s", separator, NameOf(kind));
                separator = " or ";
            }
        }
        std::fprintf(stderr, " thread, called on %s\n", expected ? "another" : "one");
    }
    std::fflush(stderr);
    std::abort();
}

} // namespace

ThreadKindMark::ThreadKindMark(ThreadKind kind) noexcept
    : m_previous(t_kinds)
{
    t_kinds |= unsigned(kind);
}

// Puts back the whole earlier set instead of clearing one bit, so an inner mark of a kind already
// held leaves the outer one standing. Marks must therefore end in reverse order, on the thread
// that made them.
ThreadKindMark::~ThreadKindMark() { t_kinds = m_previous; }

void ThreadKindMark::MarkForLife(ThreadKind kind) noexcept { t_kinds |= unsigned(kind); }

bool ThreadKindMark::IsMarked(ThreadKind kinds) noexcept
{
    if (t_kinds & unsigned(kinds))
        return true;
    return (unsigned(kinds) & unsigned(ThreadKind::Main)) && MainThread::isMainThread();
}

void RequireThreadKind(ThreadKind kinds, const char* function) noexcept
{
    if (!ThreadKindMark::IsMarked(kinds))
        Fail(function, kinds, true);
}

void RequireNotThreadKind(ThreadKind kind, const char* function) noexcept
{
    if (ThreadKindMark::IsMarked(kind))
        Fail(function, kind, false);
}

} // namespace foundation
