#pragma once
// The sync engine's view of the running transport: the Configuration's song,
// engine and playhead, the sequencer's loop state, the MiddleMan's time-code
// message to the sequencer thread, and the song's document, told to start,
// stop and move its playhead on the main thread. Playhead moves coalesce: a
// flood of song positions from outside leaves one message waiting, carrying
// the latest position.
#include <atomic>
#include <memory>

#include "Middleman/SyncHost.h"

class Configuration;
class MiddleMan;

class ConfigurationSyncHost final : public SyncHost {
public:
    ConfigurationSyncHost(MiddleMan* middleMan, Configuration* configuration);

    foundation::Ref<LoopModel> currentModel() override;
    SoundClock soundClock() override;
    bool hasEngine() override;
    double enginePlayheadBeats() override;
    double enginePlayheadSeconds() override;
    std::uint64_t engineTransportHostTime() override;
    void armEngineForTimelinePlay(std::uint64_t hostTime) override;
    double playheadLocation() override;
    double playheadLocationSeconds() override;
    double displayPlayheadLocation() override;
    bool sequencerIsPlaying() override;
    double inAPBLoop() override;
    double mainTimelineLoopOffset() override;
    void forceVideoResync() override;
    void setMainTimelineLoopOffset(double offset, bool inPlaybackLoopRegion) override;
    void resetStartingPlaybackFlags(bool full) override;
    void postMTCMessage(std::uint64_t hostTime, double seconds) override;
    void startTransport() override;
    void stopTransport() override;
    void setPlayhead(double beats) override;

private:
    struct PendingPlayhead {
        std::atomic<double> beats { 0 };
        std::atomic<bool> posted { false };
    };

    MiddleMan* const m_middleMan;
    Configuration* const m_configuration;
    // Shared with the message waiting on the main thread, which may outlive this.
    std::shared_ptr<PendingPlayhead> m_pendingPlayhead = std::make_shared<PendingPlayhead>();
};
