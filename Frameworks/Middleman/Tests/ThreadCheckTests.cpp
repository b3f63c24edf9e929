// Entry points of the Middleman's threads called on the wrong thread: in a checked build each aborts,
// naming itself and the thread it runs on; the thread it stands for passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/ThreadKind.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "TestSupport/BuildKind.h"
#include "TestSupport/ThreadScopes.h"

namespace {

class ThreadCheckDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct Case {
    const char* expected;
    std::function<void()> call;
};

void ExpectEachDies(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_DEATH(c.call(), c.expected);
    }
}

void OnAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

// The writers' entry points are private to their threads (an export's, a recording's); a function marked
// as they are stands for them.
void WriteABlock() { WRITER_THREAD; }

TEST_F(ThreadCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(SequencerThreadEntryPointsAbortOnTheTestThread))
{
    ExpectEachDies({
        { "timerProc.*runs on the sequencer thread, called on another",
            [] { MiddleManSequencer::create()->timerProc(); } },
        { "preRollEngineFrom.*runs on the sequencer thread",
            [] { MiddleManSequencer::create()->preRollEngineFrom(0); } },
        { "tickle.*runs on the sequencer thread", [] { MiddlemanReadAhead().tickle(false, 0.0, 1.0); } },
        { "sendStart.*runs on the sequencer thread",
            [] {
                synctest::SyncRig rig;
                rig.start().sendStart();
            } },
    });
    // Standing in for the sequencer thread, a tick without a host does nothing.
    testsupport::SequencerThreadScope sequencer;
    MiddleManSequencer::create()->timerProc();
}

TEST_F(ThreadCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(MIDIThreadEntryPointsAbortOnTheTestThread))
{
    const std::uint8_t clock = 0xF8;
    ExpectEachDies({
        { "receiveBytes.*runs on the MIDI thread, called on another",
            [&] {
                synctest::SyncRig rig;
                rig.start().receiveBytes(&clock, 1, 0, nullptr);
            } },
        { "incomingMIDI.*runs on the MIDI thread",
            [] {
                synctest::SyncRig rig;
                rig.start();
                CMIDISubsystem::existingInstance()->incomingMIDI(nullptr, nullptr, nullptr);
            } },
    });
}

TEST_F(ThreadCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(MainThreadEntryPointsAbortOnAnotherThread))
{
    ExpectEachDies({
        { "doMixedExportTo.*runs on the main thread, called on another",
            [] {
                OnAnotherThread(
                    [] { ExportManager::create()->doMixedExportTo("x.aif", nullptr, 0, 1, 16, false, {}); });
            } },
    });
    // A thread standing in for the main thread passes (and the export, without a song, fails).
    long result = 0;
    OnAnotherThread([&] {
        testsupport::MainThreadScope main;
        result = ExportManager::create()->doMixedExportTo("x.aif", nullptr, 0, 1, 16, false, {});
    });
    EXPECT_EQ(result, ExportManager::kExportFailed);
}

TEST_F(ThreadCheckDeathTest, TESSARYN_CHECKED_BUILD_TEST(WriterThreadEntryPointsAbortOnAnotherThread))
{
    ExpectEachDies({ { "WriteABlock.*runs on the writer thread, called on another", [] { WriteABlock(); } } });
    testsupport::WriterThreadScope writer;
    WriteABlock();
}

} // namespace
