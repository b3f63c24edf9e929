// The marks of the kinds of thread: what marks a thread, how marks nest, and that a checked build aborts
// when a main-thread entry point is called on another thread.
#include "Foundation/ThreadKind.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "Foundation/UndoManager.h"
#include "TestSupport/BuildKind.h"

using foundation::ThreadKind;
using foundation::ThreadKindMark;

namespace {

bool OnOtherThread(ThreadKind kinds)
{
    bool marked = true;
    std::thread([&] { marked = ThreadKindMark::IsMarked(kinds); }).join();
    return marked;
}

TEST(ThreadKind, MarksNestAndTheMainThreadIsTheDispatchers)
{
    // The test's own thread is the main thread by being the dispatcher's; others are not.
    EXPECT_TRUE(ThreadKindMark::IsMarked(ThreadKind::Main));
    EXPECT_FALSE(OnOtherThread(ThreadKind::Main));
    EXPECT_FALSE(ThreadKindMark::IsMarked(ThreadKind::Sequencer));
    {
        ThreadKindMark sequencer(ThreadKind::Sequencer);
        EXPECT_TRUE(ThreadKindMark::IsMarked(ThreadKind::Sequencer));
        EXPECT_TRUE(ThreadKindMark::IsMarked(ThreadKind::Sequencer | ThreadKind::MIDI));
        EXPECT_FALSE(ThreadKindMark::IsMarked(ThreadKind::MIDI | ThreadKind::Writer));
        {
            ThreadKindMark midi(ThreadKind::MIDI);
            EXPECT_TRUE(ThreadKindMark::IsMarked(ThreadKind::Sequencer));
            EXPECT_TRUE(ThreadKindMark::IsMarked(ThreadKind::MIDI));
        }
        EXPECT_FALSE(ThreadKindMark::IsMarked(ThreadKind::MIDI));
    }
    EXPECT_FALSE(ThreadKindMark::IsMarked(ThreadKind::Sequencer));

    // A thread made for one kind keeps it to its end; a thread standing in for the main thread is one.
    bool writer = false, stillWriter = false, standIn = false;
    std::thread([&] {
        ThreadKindMark::MarkForLife(ThreadKind::Writer);
        writer = ThreadKindMark::IsMarked(ThreadKind::Writer);
        {
            ThreadKindMark main(ThreadKind::Main);
            standIn = ThreadKindMark::IsMarked(ThreadKind::Main);
        }
        stillWriter = ThreadKindMark::IsMarked(ThreadKind::Writer) && !ThreadKindMark::IsMarked(ThreadKind::Main);
    }).join();
    EXPECT_TRUE(writer);
    EXPECT_TRUE(standIn);
    EXPECT_TRUE(stillWriter);
    EXPECT_FALSE(ThreadKindMark::IsMarked(ThreadKind::Writer));

    // An installed dispatcher decides which thread is the main one.
    std::thread::id otherId;
    std::thread([&] { otherId = std::this_thread::get_id(); }).join();
    foundation::PumpedMainThread other(otherId);
    foundation::MainThread::install(&other);
    const bool mainWhileOtherInstalled = ThreadKindMark::IsMarked(ThreadKind::Main);
    foundation::MainThread::install(nullptr);
    EXPECT_FALSE(mainWhileOtherInstalled);
}

TEST(ThreadKindDeathTest, TESSARYN_CHECKED_BUILD_TEST(MainThreadEntryPointsAbortOnAnotherThread))
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    foundation::UndoManager undo;
    EXPECT_DEATH(std::thread([&] { undo.registerUndo(&undo, [] {}); }).join(),
        "registerUndo.*runs on the main thread, called on another");
    EXPECT_DEATH(std::thread([&] { undo.undo(); }).join(), "undo.*runs on the main thread");

    // A thread that stands in for the main thread passes.
    std::thread([&] {
        ThreadKindMark main(ThreadKind::Main);
        undo.removeAllActions();
    }).join();
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
