/*
 * Sets up a small host for sequencer tests: songs of in-memory sources, and a rig that joins a
 * Configuration and a MiddleMan to an engine logging its calls. A test binds a song, starts the
 * transport at a beat and ticks by hand, then collects calls and events. Song and rig can share
 * one log, in which the song names its sections so that the entries can be read. Binding comes
 * before ticking, since it turns off the timer that would otherwise add ticks of its own.
 */
#include "Middleman/Tests/MiddlemanRig.h"

#include "Audio/AudioHardware.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/RowInstance.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Middleman/MiddlemanThread.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"

namespace middlemantest {

namespace {
// The song's key and the sources' root note are both C, so cues are expected with pitch=1.
constexpr std::int32_t kKeyOfC = 3;
constexpr std::int32_t kMiddleC = 60;
} // namespace

TestSong::TestSong(int rows, CallLog* log)
    : model(LoopModel::create())
    , log(log)
{
    model->setKey(kKeyOfC);
    model->setLoopTransport(false);
    main = model->createPattern("Main", 0);
    for (int i = 0; i < rows; ++i)
        model->createRowWithName("Row " + std::to_string(i), std::uint32_t(i));
}

AudioSection* TestSong::addSection(
    int row, const std::string& name, double position, double duration, std::uint8_t mode, double sourceBeats)
{
    // Half a second per beat makes the source's own tempo 120 BPM: 4 beats last 2 s.
    auto* inner = new loop::CMemoryAudioSource(sourceBeats, sourceBeats / 2.0,
        mode == 0 ? loop::IAudioSource::kKindOneShot : loop::IAudioSource::kKindLoop, "file:///loops/" + name + ".aif");
    inner->setMidiRootNote(kMiddleC);
    Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(inner));
    Ref<AudioSection> section = AudioSection::create(source.get(), position, duration);
    section->setMode(mode);
    model->patternAtIndex(0)->rowInstanceAtIndex(std::uint32_t(row))->addObject(section.get());
    // A one-shot keeps its length in seconds, converted through the song it is in.
    if (mode == 0)
        section->setDuration(duration);
    if (log)
        log->nameSection(section->sectionRef().getPtr(), name);
    // Holds a reference for as long as the song lives, since the caller gets a plain pointer.
    sections.push_back(section);
    return section.get();
}

void TestSong::setTempoPoints(const std::vector<std::pair<double, float>>& points)
{
    Envelope* tempo = model->tempoEnvelope();
    tempo->removeAllObjects();
    for (const auto& [position, value] : points) {
        Ref<EnvelopePoint> point = EnvelopePoint::create(position, EnvelopePoint::kCurveLinear, value);
        tempo->addObject(point.get());
    }
    model->updateTempoMap();
}

MiddlemanRig::MiddlemanRig()
{
    // The engine is built for the device without sound.
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    // Only a plain pointer is kept here; the reference goes to the configuration. Don't call
    // engine() once the configuration has been released.
    manager = new RecordingEngineManager(log, catalogue);
    configuration = Configuration::create(loop::IEngineManagerRef(manager));
    middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    m_eventHandler = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [this](const foundation::ApplicationEvent& event) {
            m_events.push_back({ event.subtype(), long(event.data1()), long(event.data2()) });
        });
}

MiddlemanRig::~MiddlemanRig()
{
    // The services are cleared first, so that nothing looks up a configuration or MiddleMan that
    // is going away.
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    // Runs what the teardown left for the main thread while the log and the event handler still
    // exist.
    foundation::MainThread::pumped().pump();
}

MiddleManSequencer& MiddlemanRig::sequencer() const { return *middleMan->thread()->sequencer(); }

void MiddlemanRig::bind(TestSong& song)
{
    // Comes before the song is set, so that no timer tick can run on it and log calls of its own.
    middleMan->thread()->operateNonRealTime(true);
    configuration->setCurrentModel(song.model.get());
    middleMan->thread()->runLoop()->postAndWait({});
}

void MiddlemanRig::startTransportAt(double beat)
{
    engine().playhead.store(beat);
    configuration->startTransport();
    // The start message is handled before the next tick or synchronous message.
    middleMan->thread()->runLoop()->postAndWait({});
}

void MiddlemanRig::tick(double playhead)
{
    engine().playhead.store(playhead);
    // Fails once the thread has been stopped, as threadRunOnce() then returns false.
    ASSERT_TRUE(middleMan->thread()->threadRunOnce());
}

std::vector<std::string> MiddlemanRig::take(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    // The whole log is emptied whatever the prefixes: calls that match none are dropped, not kept
    // for a later take. To check two kinds of call from one stretch, ask for both at once.
    for (std::string& call : log.take()) {
        bool keep = prefixes.empty();
        for (const std::string& prefix : prefixes)
            keep = keep || call.compare(0, prefix.size(), prefix) == 0;
        if (keep)
            kept.push_back(std::move(call));
    }
    return kept;
}

std::vector<Event> MiddlemanRig::events()
{
    foundation::MainThread::pumped().pump();
    return std::exchange(m_events, {});
}

} // namespace middlemantest
