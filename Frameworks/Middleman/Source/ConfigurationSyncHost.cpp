#include "Middleman/ConfigurationSyncHost.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <type_traits>

#include "Audio/AudioHardware.h"
#include "Document/LoopModel.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ScopeGuard.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/TransportHostDocument.h"
#include "Zeltrix/CException.h"

const char* const MiddleManIncomingClockLostNotification = "MIDI Clock Lost";

namespace {

// The requests waiting for the document, in one word: the position as the float it is shown as, and flags.
constexpr std::uint64_t kPosition = 1ull << 32;
constexpr std::uint64_t kStart = 1ull << 33;
constexpr std::uint64_t kStop = 1ull << 34;
constexpr std::uint64_t kLost = 1ull << 35;
constexpr std::uint64_t kBeatsBits = 0xFFFFFFFFull;

// What waits after one more request, carried out as a stop, the position, then a start. A stop cancels a
// start told before it; a start after a stop keeps the stop, so that the song starts once, from where it
// was stopped and placed. The position is the last one told.
std::uint64_t Merged(std::uint64_t waiting, std::uint64_t request)
{
    if (request & kPosition)
        waiting = (waiting & ~kBeatsBits) | (request & (kBeatsBits | kPosition));
    if (request & kStop)
        waiting = (waiting & ~kStart) | kStop;
    if (request & kStart)
        waiting |= kStart;
    return waiting | (request & kLost);
}

// The engine's answer, or 0 when there is no engine or it fails.
template <class Ask> std::invoke_result_t<Ask, loop::IEngine&> FromEngine(Configuration* configuration, Ask ask)
{
    loop::IEngineRef engine = configuration ? configuration->getEngine() : loop::IEngineRef();
    if (!engine)
        return {};
    try {
        return ask(*engine);
    } catch (const zeltrix::CException&) {
        return {};
    }
}

} // namespace

ConfigurationSyncHost::ConfigurationSyncHost(MiddleMan* middleMan, Configuration* configuration)
    : m_middleMan(middleMan)
    , m_configuration(configuration)
{
}

foundation::Ref<LoopModel> ConfigurationSyncHost::currentModel()
{
    return m_configuration ? m_configuration->currentModelRef() : foundation::Ref<LoopModel>();
}

SyncHost::SoundClock ConfigurationSyncHost::soundClock()
{
    loop::IEngineRef engine = m_configuration ? m_configuration->getEngine() : loop::IEngineRef();
    if (!engine)
        return {};
    // The engine, and the latest cycle of its device where that runs in a sound server's cycles.
    struct Source {
        loop::IEngineRef engine;
        std::shared_ptr<const AudioDevice::LatestCycle> device;
    };
    auto source = std::make_shared<Source>();
    source->engine = engine;
    try {
        const AudioDevice* device = AudioHardware::Shared().Device(AudioDeviceID(engine->engineGetOutputDevice()));
        if (device && device->CountsServerFrames())
            source->device = device->LatestCycleRecord();
    } catch (const zeltrix::CException&) {
        // No device to ask: the MIDI services count the sound on by themselves.
    }
    SoundClock clock;
    clock.context = source.get();
    clock.keepAlive = source;
    // Where the engine's sound has got to, and the server's cycle it plays in.
    clock.read = [](void* context) noexcept {
        try {
            const auto* source = static_cast<const Source*>(context);
            loop::IEngine& engine = *source->engine;
            // Before the timeline plays, the first beat's clock must wait for its sound.
            if (!engine.playingTimeline())
                return MIDISoundPosition { -1.0 };
            if (!source->device)
                return MIDISoundPosition { engine.getPlayheadLocationInSeconds() };
            const loop::IEngine::RenderedBuffer buffer = engine.getRenderedBuffer();
            if (buffer.known)
                return MIDISoundPosition { buffer.seconds, MIDISoundPosition::Cycle::kRenderedFor, buffer.cycleFrame };
            // Caught halfway through being written: this cycle the MIDI services count on from the last.
            if (buffer.busy)
                return MIDISoundPosition { engine.getPlayheadLocationInSeconds() };
            // Nothing rendered since the timeline started: its first buffer begins at the playhead and plays
            // in the first cycle in which the device runs the engine's output (a device runs none in the
            // first cycle of its stream). That is its latest cycle where the output ran in it (the buffer
            // is being rendered), else the cycle after it.
            const AudioDevice::LatestCycle::Cycle cycle = source->device->Read();
            if (!cycle.known)
                return MIDISoundPosition { -1.0 };
            return MIDISoundPosition { engine.getPlayheadLocationInSeconds(), MIDISoundPosition::Cycle::kNotBefore,
                cycle.ranOutput ? cycle.firstFrame : cycle.firstFrame + cycle.frames };
        } catch (...) {
            return MIDISoundPosition {};
        }
    };
    return clock;
}

bool ConfigurationSyncHost::hasEngine() { return m_configuration && m_configuration->getEngine(); }

double ConfigurationSyncHost::enginePlayheadBeats()
{
    return FromEngine(m_configuration, [](loop::IEngine& engine) { return engine.getPlayheadLocation(); });
}

double ConfigurationSyncHost::enginePlayheadSeconds()
{
    return FromEngine(m_configuration, [](loop::IEngine& engine) { return engine.getPlayheadLocationInSeconds(); });
}

std::uint64_t ConfigurationSyncHost::engineTransportHostTime()
{
    return FromEngine(m_configuration, [](loop::IEngine& engine) { return engine.getTransportHostTime(); });
}

void ConfigurationSyncHost::armEngineForTimelinePlay(std::uint64_t hostTime)
{
    FromEngine(m_configuration, [hostTime](loop::IEngine& engine) {
        engine.armForTimelinePlayAtHostTime(hostTime);
        return 0;
    });
}

double ConfigurationSyncHost::playheadLocation()
{
    try {
        return m_configuration ? m_configuration->getPlayheadLocation() : 0.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

double ConfigurationSyncHost::playheadLocationSeconds()
{
    return m_configuration ? m_configuration->getPlayheadLocationSeconds() : 0.0;
}

double ConfigurationSyncHost::displayPlayheadLocation()
{
    try {
        return m_configuration ? m_configuration->getDisplayPlayheadLocation() : 0.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

bool ConfigurationSyncHost::sequencerIsPlaying()
{
    MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr;
    return sequencer && sequencer->isPlaying();
}

double ConfigurationSyncHost::inAPBLoop()
{
    MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr;
    return sequencer ? sequencer->inAPBLoop() : 0.0;
}

double ConfigurationSyncHost::mainTimelineLoopOffset()
{
    MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr;
    return sequencer ? sequencer->mainTimelineLoopOffset() : 0.0;
}

void ConfigurationSyncHost::forceVideoResync()
{
    if (MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr)
        sequencer->forceVideoResync();
}

void ConfigurationSyncHost::setMainTimelineLoopOffset(double offset, bool inPlaybackLoopRegion)
{
    if (MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr)
        sequencer->setMainTimelineLoopOffset(offset, inPlaybackLoopRegion);
}

void ConfigurationSyncHost::resetStartingPlaybackFlags(bool full)
{
    if (MiddleManSequencer* sequencer = m_configuration ? m_configuration->sequencer() : nullptr)
        sequencer->resetStartingPlaybackFlags(full);
}

void ConfigurationSyncHost::postMTCMessage(std::uint64_t hostTime, double seconds)
{
    if (m_middleMan)
        m_middleMan->postMTCMessage(hostTime, seconds);
}

void ConfigurationSyncHost::startTransport() { request(kStart); }

void ConfigurationSyncHost::stopTransport() { request(kStop); }

void ConfigurationSyncHost::setPlayhead(double beats)
{
    request(kPosition | std::bit_cast<std::uint32_t>(static_cast<float>(beats)));
}

void ConfigurationSyncHost::stopTransportAt(double beats)
{
    request(kStop | kPosition | std::bit_cast<std::uint32_t>(static_cast<float>(beats)));
}

void ConfigurationSyncHost::clockLost() { request(kLost); }

bool ConfigurationSyncHost::performingRequest() { return m_requests->performing.load(); }

void ConfigurationSyncHost::request(std::uint64_t what)
{
    std::uint64_t waiting = m_requests->waiting.load();
    while (!m_requests->waiting.compare_exchange_weak(waiting, Merged(waiting, what))) { }
    if (waiting != 0)
        return; // the main thread has yet to take what waits, and takes this with it
    foundation::Ref<LoopModel> model = currentModel();
    foundation::Ref<foundation::Object> document(model ? model->document() : nullptr);
    foundation::MainThread::post([requests = m_requests, model, document] {
        const std::uint64_t taken = requests->waiting.exchange(0);
        if (auto* host = dynamic_cast<TransportHostDocument*>(document.get())) {
            requests->performing.store(true);
            foundation::ScopeExit performed([&] { requests->performing.store(false); });
            if (taken & kStop)
                host->stopTransport(nullptr);
            if (taken & kPosition)
                host->setPlayheadWithObject(std::bit_cast<float>(std::uint32_t(taken & kBeatsBits)));
            if (taken & kStart)
                host->startTransport(nullptr);
        }
        if (taken & kLost) {
            std::fprintf(stderr, "MIDI sync: the clock the song followed was lost; the song stopped\n");
            foundation::NotificationCenter::defaultCenter().post(
                MiddleManIncomingClockLostNotification, foundation::NotificationObject(model.get()));
        }
    });
}
