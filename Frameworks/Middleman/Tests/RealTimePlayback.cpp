/*
 * Plays a song through the real engine or exports it to a file, and hands the left channel back as
 * floats so that tests can compare where its bursts fall. Live playback runs on two sides: a
 * recorder callback fills a buffer of fixed size while the calling thread pumps main-thread work
 * until that buffer is full or a deadline passes. Both paths build their own configuration,
 * register it with the global host services and take it down again before returning, so they must
 * run one after the other. The expectation helpers then separate lateness of the device from
 * overload in the render.
 */
#include "Middleman/Tests/RealTimePlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sndfile.h>

#include "Audio/AudioHardware.h"
#include "Engine/CEngine.h"
#include "Engine/EngineExports.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MiddleMan.h"
#include "TestSupport/NotificationDelivery.h"
#include "TestSupport/TemporaryDirectory.h"

namespace middlemantest {

namespace {

using namespace std::chrono_literals;

// The recorder's frames from the render thread, left channel kept, into
// storage made beforehand: nothing allocates while the song plays.
class RealtimeRecording {
public:
    // The length given here is also the limit: the vector never grows, and full() compares against
    // its size.
    explicit RealtimeRecording(std::size_t frames)
        : m_left(frames)
    {
    }

    // Works byte by byte because a block need not end on a frame boundary. A block of 8 bytes
    // yields one sample and leaves 2 bytes in m_frame for the next call to complete.
    static void receive(void* context, const void* data, SInt32 byteCount)
    {
        auto* recording = static_cast<RealtimeRecording*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Relaxed is enough here, since this callback is the only writer of the count.
        std::size_t count = recording->m_count.load(std::memory_order_relaxed);
        for (SInt32 i = 0; i < byteCount; ++i) {
            recording->m_frame[recording->m_frameBytes++] = bytes[i];
            if (recording->m_frameBytes < 6)
                continue;
            recording->m_frameBytes = 0;
            // Frames past the end are dropped and the count stays at the size, so full() remains
            // true once reached.
            if (count < recording->m_left.size())
                recording->m_left[count++] = PlaybackSong::leftSampleOf(recording->m_frame);
        }
        // Publishes the samples written above: a reader that acquires this count also sees the
        // floats below it.
        recording->m_count.store(count, std::memory_order_release);
    }
    bool full() const { return m_count.load(std::memory_order_acquire) >= m_left.size(); }
    std::vector<float> samples() const
    {
        return { m_left.begin(), m_left.begin() + long(m_count.load(std::memory_order_acquire)) };
    }

private:
    std::vector<float> m_left;
    std::atomic<std::size_t> m_count { 0 };
    std::uint8_t m_frame[6] {};
    int m_frameBytes = 0;
};

} // namespace

RealTimeResult playInRealTime(PlaybackSong& song, double seconds, const std::function<void()>& whilePlaying)
{
    RealTimeResult result;
    auto& notices = foundation::DistributedNotificationCenter::defaultCenter();
    // Both handlers count into the local result by reference, and the deviceOverloads comparison
    // relies on their notices being delivered before this function returns.
    auto diskToken = notices.addObserver(
        EngineDiskOverloadNotification, {}, [&](const foundation::Notification&) { ++result.diskOverloads; });
    auto renderToken = notices.addObserver(
        EngineAudioThreadOverloadNotification, {}, [&](const foundation::Notification&) { ++result.overloadNotices; });

    foundation::Ref<Configuration> configuration = Configuration::create();
    foundation::Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    configuration->setCurrentModel(song.model.get());
    loop::IEngineRef engine = configuration->getEngine();
    result.rate = engine->getSampleRate();

    // Rounded down to whole frames: 4.5 seconds at a rate of 44100 would make room for 198450.
    RealtimeRecording recording(std::size_t(seconds * result.rate));
    AudioStreamBasicDescription format = PlaybackSong::recorderFormat(result.rate);
    loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&RealtimeRecording::receive, &recording, &format);
    // Recording begins before the transport so that the song's opening frames are not missed.
    recorder->startRecordingNow();

    AudioDevice* device = AudioHardware::Shared().Device(AudioDeviceID(engine->engineGetOutputDevice()));
    // The device is shared and its count may hold overloads from earlier playback, so only the
    // difference from this starting value is reported.
    const unsigned long long deviceOverloads = device ? device->OverloadCount() : 0;
    const auto* monitored = static_cast<loop::CEngine*>(engine.getPtr());

    configuration->setPlayheadLocation(0.0);
    configuration->startTransport();
    EXPECT_TRUE(configuration->playingTimeline());
    if (whilePlaying)
        whilePlaying();
    // As long as the song takes, however slowly a loaded machine plays it.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))
        + testsupport::kPatience;
    while (!recording.full() && std::chrono::steady_clock::now() < deadline) {
        // Pumps in slices of at most 20 ms, ending early when the buffer fills. The load is
        // sampled between slices, so the peak is the highest value seen, not a continuous maximum.
        foundation::MainThread::pumped().runUntil([&] { return recording.full(); }, 20ms);
        result.peakRenderLoad = std::max(result.peakRenderLoad, monitored->getRenderLoad());
    }
    // A timeout fails the test but does not return, so the teardown below still runs.
    EXPECT_TRUE(recording.full());
    configuration->stopTransport();
    recorder->stopRecordingNow();
    // The recorder holds a pointer to the local recording, so it has to be detached before that
    // goes out of scope.
    engine->removeEngineRecorder(recorder);
    // Notices posted while it played arrive on the main thread.
    EXPECT_TRUE(testsupport::deliverPostedNotifications(notices, foundation::MainThread::pumped()));
    result.deviceOverloads = device ? device->OverloadCount() - deviceOverloads : 0;

    // Host services were given plain pointers, so they are cleared before the references go.
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    foundation::MainThread::pumped().pump();
    result.left = recording.samples();
    return result;
}

// Exports from beat 0 to the given beat and reads the file back. The result is empty if the file
// can't be opened, and its length comes from the file.
std::vector<float> exportMix(PlaybackSong& song, double beats)
{
    foundation::Ref<Configuration> configuration = Configuration::create();
    foundation::Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::Ref<ExportManager> exporter = ExportManager::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    exporter->setHost(configuration.get());
    configuration->setCurrentModel(song.model.get());
    configuration->setExportSampleRate(PlaybackSong::kRate);
    testsupport::TemporaryDirectory folder;
    const std::filesystem::path path = folder / "mix.aif";
    EXPECT_EQ(exporter->doMixedExportTo(path, song.model.get(), 0.0, beats, 16, false, {}), 0);
    foundation::HostServices::clear();
    exporter = nullptr;
    configuration = nullptr;
    middleMan = nullptr;
    foundation::MainThread::pumped().pump();

    std::vector<float> left;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return left;
    // Samples are interleaved, so the buffer needs frames times channels; with two channels the
    // loop below takes indices 0, 2, 4 and so on.
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i < frames.size(); i += std::size_t(info.channels))
        left.push_back(frames[i]);
    return left;
}

void expectNoOverloads(const RealTimeResult& result)
{
    EXPECT_EQ(result.diskOverloads, 0);
    EXPECT_LT(result.peakRenderLoad, 60.0);
    // Each late device cycle may account for one notice: 3 notices against 3 late cycles pass, 4
    // against 3 fail.
    EXPECT_LE((unsigned long long)(result.overloadNotices), result.deviceOverloads)
        << "overload notices beyond the device's own late cycles came from the render";
    if (result.deviceOverloads > 0)
        std::printf("note: the device's I/O thread came late %llu times (a busy machine)\n", result.deviceOverloads);
}

void expectOnsetsInPlace(const PlaybackSong& song, const RealTimeResult& result, double toBeat, double tolerance)
{
    const auto heard = PlaybackSong::onsets(result.left);
    const auto expected = song.expectedOnsets(toBeat, result.left.size(), result.rate);
    // Equal sizes make the shared index below valid. A failed ASSERT leaves only this helper, and
    // the calling test carries on.
    ASSERT_EQ(heard.size(), expected.size());
    // Keeps a nearly silent recording from passing with hardly anything compared.
    ASSERT_GT(expected.size(), 10u);
    std::size_t late = 0;
    // The first burst counts towards the total, but its position is not checked.
    for (std::size_t i = 1; i < heard.size(); ++i) {
        EXPECT_NEAR(double(heard[i].frame), expected[i].frame, tolerance) << "song beat " << expected[i].songBeat;
        // Counts a shift in either direction: with a tolerance of 512, a burst 3 frames off passes
        // yet appears in the note.
        late += std::abs(double(heard[i].frame) - expected[i].frame) > 2.0;
    }
    if (late > 0)
        std::printf("note: %zu of %zu sections started late (a busy machine)\n", late, heard.size() - 1);
}

} // namespace middlemantest
