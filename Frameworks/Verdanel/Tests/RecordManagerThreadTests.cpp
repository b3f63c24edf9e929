// The record manager with its devices' I/O procedures on threads of their own, as real devices
// run them, while the main thread reads the meters, changes the gain, arms and disarms, and
// starts and stops a recording: every cycle the monitor plays is one whole input cycle, in order,
// and the file holds input cycles in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Audio/AudioHardware.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/Recording/CRecordManager.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"

TEST(RecordManagerThreads, InputAndMonitorRunOnTheirOwnThreadsWhileTheMainThreadDrives)
{
    setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    recordingtest::ScriptedDevices devices;
    recordingtest::RaisedErrors raised;
    constexpr UInt32 kFrames = 128;
    ScriptedAudioDevice& input = devices.add(500, "Interface", 2, 0, kFrames);
    ScriptedAudioDevice& monitor = devices.add(501, "Speakers", 0, 2, kFrames);
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::CRecordManagerRef manager
        = new loop::CRecordManager(loop::IEngineRef(engine.getPtr()), &recordingtest::RaisedErrors::callback, &raised);
    manager->prepareInputDevice(500, 1, 44100.0, loop::CRecordManager::kNoDevice);
    manager->prepareMonitorDevice(501, 1, true);
    manager->arm();
    engine->transportHostTime.store(1);
    testsupport::TemporaryDirectory folder;

    std::atomic<bool> running { true };
    std::atomic<int> cycles { 0 };
    // How far the input may run ahead of the main thread's rounds: a main thread that a loaded
    // machine holds back must not let the cycles' numbers grow past full scale.
    constexpr int kLead = 1000;
    std::atomic<int> lastAllowed { kLead };
    std::thread inputThread([&] {
        // Each cycle's samples are its number, so a torn cycle shows.
        for (int cycle = 1; running.load(); ++cycle) {
            while (cycle > lastAllowed.load() && running.load())
                std::this_thread::yield();
            const std::vector<Float32> samples(kFrames * 2, float(cycle) / 65536.0f);
            input.RunCycle(samples, double(cycle) * kFrames, UInt64(cycle) * 2'902'494);
            cycles.store(cycle);
            if (cycle % 16 == 0)
                std::this_thread::yield();
        }
    });
    std::vector<float> heard;
    bool whole = true;
    std::thread monitorThread([&] {
        while (running.load()) {
            monitor.RunCycle({}, 0.0, 0);
            const std::vector<Float32> out = monitor.LastOutput();
            if (out.empty())
                continue;
            whole = whole && std::all_of(out.begin(), out.end(), [&](Float32 s) { return s == out[0]; });
            if (out[0] != 0.0f)
                heard.push_back(out[0]);
        }
    });

    for (int round = 0; round < 30; ++round) {
        // Each round meets the threads some cycles further on.
        const int seen = cycles.load();
        lastAllowed.store(seen + kLead);
        ASSERT_TRUE(testsupport::waitUntil([&] { return cycles.load() >= seen + 20; }));
        std::uint32_t count = 0;
        manager->getMeterValues(&count);
        manager->setInputGain(0.0);
        manager->setMuteState(round % 2 == 0);
        if (round % 10 == 3) {
            manager->disarm();
            manager->arm();
        }
        if (round == 5) {
            manager->prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
            manager->startLiveRecord();
        }
        if (round == 25)
            manager->stopLiveRecord();
        std::this_thread::yield();
    }
    running.store(false);
    inputThread.join();
    monitorThread.join();
    manager->disarm();

    EXPECT_TRUE(whole) << "a monitor cycle mixed two input cycles";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << "the monitor played cycles out of order";
    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
    EXPECT_GT(file.frames(), 0u);
    // Cycles the writer had no room for (or the devices missed while disarmed) are silence in
    // their place; every other cycle comes in order.
    int previous = 0;
    for (std::size_t i = 0; i < file.samples.size(); i += 2) {
        if (file.samples[i] == 0)
            continue;
        ASSERT_LE(previous, file.samples[i]) << "the file holds cycles out of order at " << i;
        previous = file.samples[i];
    }
    manager = nullptr;
    // A writer that could not keep up reports it (code 0); nothing else goes wrong.
    for (const auto& error : raised.all())
        EXPECT_EQ(error.code, 0) << error.text;
}
