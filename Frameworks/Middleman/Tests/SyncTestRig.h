#pragma once
// The sync engine and the MIDI subsystem over the loopback backend with its
// manual clock: preferences in a folder of the test program's own, machine
// destinations for clock and time code, two machine sources, a fake transport
// that writes down what it is told, and songs of a given length and tempo.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/Ref.h"
#include "MIDI/LoopbackMIDIBackend.h"
#include "Middleman/CSync.h"
#include "Middleman/SyncHost.h"

namespace synctest {

using Bytes = std::vector<std::uint8_t>;
using foundation::Ref;

constexpr std::uint64_t kMillisecond = 1'000'000;

// A song at the tempo whose main pattern plays `beats` beats (one section on the first row), with rows;
// looping off, loop range empty (so looping on loops the whole pattern).
Ref<LoopModel> makeSong(double beats, float tempo = 120.0f, int rows = 1);

class FakeSyncHost : public SyncHost {
public:
    Ref<LoopModel> song;
    bool engine = true;
    double engineBeats = 0, engineSeconds = 0;
    std::uint64_t transportHostTime = 0, armedAt = 0;
    double playhead = 0, playheadSeconds = 0, displayPlayhead = 0;
    bool playing = false;
    double apbLoop = 0, loopOffset = 0;
    int videoResyncs = 0, playbackFlagResets = 0;
    std::vector<std::pair<std::uint64_t, double>> mtcPosts;
    // "start", "stop", "playhead <beats>" and "lost" in the order told.
    std::vector<std::string> told;
    // The document is carrying out what it was told.
    bool performing = false;

    // Places the engine (and the Configuration's playhead) at beats, at the song's tempo.
    void at(double beats);

    Ref<LoopModel> currentModel() override { return song; }
    bool hasEngine() override { return engine; }
    double enginePlayheadBeats() override { return engineBeats; }
    double enginePlayheadSeconds() override { return engineSeconds; }
    std::uint64_t engineTransportHostTime() override { return transportHostTime; }
    void armEngineForTimelinePlay(std::uint64_t hostTime) override { armedAt = hostTime; }
    double playheadLocation() override { return playhead; }
    double playheadLocationSeconds() override { return playheadSeconds; }
    double displayPlayheadLocation() override { return displayPlayhead; }
    bool sequencerIsPlaying() override { return playing; }
    double inAPBLoop() override { return apbLoop; }
    double mainTimelineLoopOffset() override { return loopOffset; }
    void forceVideoResync() override { ++videoResyncs; }
    void setMainTimelineLoopOffset(double offset, bool) override { loopOffset = offset; }
    void resetStartingPlaybackFlags(bool) override { ++playbackFlagResets; }
    void postMTCMessage(std::uint64_t hostTime, double seconds) override { mtcPosts.emplace_back(hostTime, seconds); }
    void startTransport() override { told.push_back("start"); }
    void stopTransport() override { told.push_back("stop"); }
    void setPlayhead(double beats) override;
    void clockLost() override { told.push_back("lost"); }
    bool performingRequest() override { return performing; }
};

struct Sent {
    std::uint64_t time;
    Bytes bytes;
    bool operator==(const Sent&) const = default;
};

class SyncRig {
public:
    // The preferences every rig starts from: nothing sent, nothing received, 30 fps. Without a backend of
    // its own, the loopback with its devices, clock and time code going to "Clock Out" and "Time Code Out".
    explicit SyncRig(std::unique_ptr<MIDIBackend> backend = nullptr);
    ~SyncRig();

    // The MIDI subsystem with its virtual endpoints, and the sync engine reading the settings.
    CSync& start();
    void setting(const char* key, int value);
    void setting(const char* key, const std::string& value);

    std::uint64_t now() const { return loopback->now(); }
    // Delivers everything sent, in time order (moving the clock far on), and answers what left.
    std::vector<Sent> clockSent();
    std::vector<Sent> mtcSent();
    // A machine source plays bytes at the clock's time plus `after`, which the clock then reaches.
    void play(MIDIUniqueID source, Bytes bytes, std::uint64_t after = 0);

    LoopbackMIDIBackend* loopback = nullptr;
    std::shared_ptr<FakeSyncHost> host = std::make_shared<FakeSyncHost>();
    MIDIUniqueID clockDestination = 0, mtcDestination = 0, sourceA = 0, sourceB = 0;
    CSync* sync = nullptr;

private:
    std::vector<Sent> take(MIDIUniqueID destination);
};

// Prints messages as hex for readable failures.
std::string describe(const std::vector<Sent>& sent, std::uint64_t origin);

} // namespace synctest
