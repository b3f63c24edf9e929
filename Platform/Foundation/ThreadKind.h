#pragma once
// Which kind of thread may call a function, written where the function starts:
//   MAIN_THREAD;       the main thread: the main-thread dispatcher's (Foundation/MainThread.h)
//   SEQUENCER_THREAD;  the Middleman's sequencer thread, where its tick, transport and MIDI sync sending run
//   MIDI_THREAD;       the thread that delivers arriving MIDI (read procedures, the sync engine's receiving)
//   WRITER_THREAD;     a thread that writes rendered or recorded audio to its files
//   ON_THREADS(ThreadKind::Main | ThreadKind::Sequencer);  any of several kinds
// The render thread's marks, REALTIME and NOT_REALTIME, live in Audio/Realtime.h on the same footing.
// A thread is of a kind while it holds a ThreadKindMark of it (the loop that runs such a thread holds
// one; tests hold the scopes of TestSupport/ThreadScopes.h); the main thread is one also by being the
// dispatcher's. In builds with TESSARYN_RT_CHECKS (every build but Release) a call on a thread of
// another kind prints the function and aborts; in the others the checks compile to nothing.

namespace foundation {

enum class ThreadKind : unsigned {
    Render = 1u << 0,
    Main = 1u << 1,
    Sequencer = 1u << 2,
    MIDI = 1u << 3,
    Writer = 1u << 4,
};

constexpr ThreadKind operator|(ThreadKind a, ThreadKind b)
{
    return ThreadKind(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Marks the calling thread as of a kind while alive; marks nest, and a thread may be of several kinds
// at once (the main thread running sequencer work while no sequencer thread runs).
class ThreadKindMark {
public:
    explicit ThreadKindMark(ThreadKind kind) noexcept;
    ~ThreadKindMark();
    ThreadKindMark(const ThreadKindMark&) = delete;
    ThreadKindMark& operator=(const ThreadKindMark&) = delete;

    // True when the calling thread is of any of the kinds.
    static bool IsMarked(ThreadKind kinds) noexcept;
    // Marks the calling thread as of the kind until it ends: for a thread made to be that kind alone.
    static void MarkForLife(ThreadKind kind) noexcept;

private:
    unsigned m_previous;
};

// The checks behind the macros: each prints the function and aborts when the calling thread is not of
// any of the kinds (or, the second, is of the kind).
void RequireThreadKind(ThreadKind kinds, const char* function) noexcept;
void RequireNotThreadKind(ThreadKind kind, const char* function) noexcept;

// Whether this build checks (tests of the checks skip without them).
constexpr bool kThreadChecks = TESSARYN_RT_CHECKS;

} // namespace foundation

#if TESSARYN_RT_CHECKS
#define ON_THREADS(kinds) ::foundation::RequireThreadKind(kinds, __PRETTY_FUNCTION__)
#define NOT_ON_THREAD(kind) ::foundation::RequireNotThreadKind(kind, __PRETTY_FUNCTION__)
#else
#define ON_THREADS(kinds) static_cast<void>(0)
#define NOT_ON_THREAD(kind) static_cast<void>(0)
#endif

#define MAIN_THREAD ON_THREADS(::foundation::ThreadKind::Main)
#define SEQUENCER_THREAD ON_THREADS(::foundation::ThreadKind::Sequencer)
#define MIDI_THREAD ON_THREADS(::foundation::ThreadKind::MIDI)
#define WRITER_THREAD ON_THREADS(::foundation::ThreadKind::Writer)
