#pragma once
// A Configuration and a MiddleMan over the recording engine, registered as the
// host's, with songs built for the tests and the sequencer's events collected.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Document/LoopPattern.h"
#include "Document/LoopRow.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Middleman/Configuration.h"
#include "Middleman/MatchMaker.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanEvents.h"
#include "Middleman/Tests/RecordingEngine.h"

namespace middlemantest {

using foundation::Ref;

// A song of memory sources in C (the song's key), with the given rows and a main pattern.
struct TestSong {
    Ref<LoopModel> model;
    LoopPattern* main = nullptr;

    explicit TestSong(int rows, CallLog* log = nullptr);
    LoopRow* row(int index) const { return model->rowAtIndex(std::uint32_t(index)); }
    // A section of a source of `sourceBeats` beats (and as many half-seconds), in mode 1 (loop) or 0 (one-shot).
    AudioSection* addSection(int row, const std::string& name, double position, double duration, std::uint8_t mode = 1,
        double sourceBeats = 4.0);
    // Replaces the tempo envelope's points by these (position, tempo) points.
    void setTempoPoints(const std::vector<std::pair<double, float>>& points);

    CallLog* log;
    std::vector<Ref<AudioSection>> sections;
};

struct Event {
    int subtype;
    long data1;
    long data2;
    bool operator==(const Event&) const = default;
};

class MiddlemanRig {
public:
    MiddlemanRig();
    ~MiddlemanRig();

    CallLog log;
    EffectCatalogue catalogue;
    RecordingEngineManager* manager = nullptr;
    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;

    RecordingEngine& engine() const { return *manager->engine(); }
    MiddleManSequencer& sequencer() const;
    MatchMaker& matchMaker() const { return *configuration->matchMaker(); }

    // Binds the song (the engine is built for it) and stops the tick timer:
    // ticks then come only from tick().
    void bind(TestSong& song);
    void startTransportAt(double beat);
    // One tick with the engine's playhead at the beat.
    void tick(double playhead);
    // The calls logged since the last take, keeping only those that start with one of the prefixes.
    std::vector<std::string> take(const std::vector<std::string>& prefixes = {});
    // Events delivered since the last call.
    std::vector<Event> events();

private:
    std::vector<Event> m_events;
    foundation::ObserverToken m_eventHandler;
};

} // namespace middlemantest
