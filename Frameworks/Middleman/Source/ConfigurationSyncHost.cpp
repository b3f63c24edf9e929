#include "Middleman/ConfigurationSyncHost.h"

#include <type_traits>

#include "Document/LoopModel.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/TransportHostDocument.h"
#include "Zeltrix/CException.h"

namespace {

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
    SoundClock clock;
    clock.context = engine.getPtr();
    clock.keepAlive = std::make_shared<loop::IEngineRef>(engine);
    // The start of the buffer the engine renders (or rendered last): where its sound has got to, and the
    // device cycle it plays in.
    clock.read = [](void* context) noexcept {
        try {
            auto* engine = static_cast<loop::IEngine*>(context);
            // Before the timeline plays, the first beat's clock must wait for its sound.
            if (!engine->playingTimeline())
                return MIDISoundPosition { -1.0 };
            const std::uint64_t cycle = engine->getRenderCycleHostTime();
            return MIDISoundPosition { engine->getPlayheadLocationInSeconds(), cycle };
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

void ConfigurationSyncHost::startTransport()
{
    foundation::Ref<LoopModel> model = currentModel();
    TransportHostDocument::perform(
        model.get(), [](TransportHostDocument& document) { document.startTransport(nullptr); });
}

void ConfigurationSyncHost::stopTransport()
{
    foundation::Ref<LoopModel> model = currentModel();
    TransportHostDocument::perform(
        model.get(), [](TransportHostDocument& document) { document.stopTransport(nullptr); });
}

void ConfigurationSyncHost::setPlayhead(double beats)
{
    m_pendingPlayhead->beats.store(beats);
    if (m_pendingPlayhead->posted.exchange(true))
        return; // the waiting message will carry this position
    foundation::Ref<LoopModel> model = currentModel();
    TransportHostDocument::perform(model.get(), [pending = m_pendingPlayhead](TransportHostDocument& document) {
        pending->posted.store(false);
        document.setPlayheadWithObject(pending->beats.load());
    });
    // A song without a document never runs the message: do not wait for it.
    if (!model || !model->document())
        m_pendingPlayhead->posted.store(false);
}
