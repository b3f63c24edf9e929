// The main thread starts, stops, locates and previews again and again while
// the sequencer thread ticks on its own timer, the device renders in real time,
// the read-ahead thread loads and another thread posts as the MIDI thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/Tests/PlaybackSong.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;
using foundation::Ref;

// Twelve rounds of transport, edit and preview calls run on this thread against the live
// sequencer. The one explicit expectation is that the timeline no longer plays after each stop;
// otherwise a round has only to get through its calls without crashing or hanging.
TEST(TransportConcurrency, TransportAndPreviewFromTheMainThreadAgainstTheLiveSequencer)
{
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    PlaybackSong song;
    song.model->setSampleRate(float(PlaybackSong::kRate));
    song.loopRange(2.0, 6.0);
    Ref<Configuration> configuration = Configuration::create();
    Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    configuration->setCurrentModel(song.model.get());
    // The cast below is unchecked, so the first object of the song's first row must be an
    // AudioSection. Its audio source also feeds the preview and the sections added in the rounds.
    RowInstance* row = song.model->patternAtIndex(0)->rowInstanceAtIndex(0);
    auto* first = static_cast<AudioSection*>(row->objectAtIndex(0));
    Ref<AudioSection> preview = AudioSection::create(first->audioSource(), 0.0, 1.0);
    preview->setMode(2);
    configuration->setPreviewAudioSection(preview.get());

    // Another thread posts as the MIDI thread does.
    std::atomic<bool> done { false };
    // The thread captures done and middleMan by reference, so it must be joined before either goes
    // away. Message 100 carries the time 1.0.
    std::thread poster([&] {
        for (std::uint64_t n = 0; !done.load(); ++n) {
            middleMan->postMTCMessage(n, double(n) * 0.01);
            middleMan->postPatternChange(0.0f);
            std::this_thread::sleep_for(1ms);
        }
    });

    // The predicate is never true, so each call pumps the main thread for the whole time given,
    // where a plain sleep would leave its queued work waiting.
    const auto pumpFor
        = [](std::chrono::milliseconds time) { foundation::MainThread::pumped().runUntil([] { return false; }, time); };
    for (int round = 0; round < 12; ++round) {
        configuration->startTransport();
        pumpFor(30ms);
        // Rounds 0 to 11 locate to 0 through 6 and then 0 through 4, so places before, inside and
        // at the end of the loop range 2 to 6 are reached.
        configuration->setPlayheadLocation(double(round % 7));
        pumpFor(20ms);
        // A section added and taken away while it plays.
        Ref<AudioSection> added = AudioSection::create(first->audioSource(), 7.0, 0.5);
        row->addObject(added.get());
        configuration->newAudioSection(added.get(), 0);
        configuration->startPreview();
        pumpFor(20ms);
        // The row gives the section up before the configuration is told to forget it; added still
        // holds a reference through both calls.
        row->removeObject(added.get());
        configuration->forgetAudioSection(added.get(), 0);
        configuration->stopPreview();
        configuration->pauseTransport();
        // This preview starts on a paused transport, and the locate comes while it runs; the one
        // above started while the song played.
        configuration->startPreview();
        configuration->setPlayheadLocation(1.0);
        pumpFor(10ms);
        configuration->stopPreview();
        configuration->stopTransport();
        // Read straight after the stop with no pumping between, so the stopped state must show on
        // this thread at once.
        EXPECT_FALSE(configuration->playingTimeline());
    }
    // The flag comes before the join, as the poster loops until it is set.
    done.store(true);
    poster.join();

    // The host services were given plain pointers, so they are cleared before the references are
    // dropped. The last pump runs what is still queued for the main thread while the song is
    // alive.
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    foundation::MainThread::pumped().pump();
}

} // namespace
} // namespace middlemantest
