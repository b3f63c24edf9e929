#pragma once
// The sync engine's view of the running transport: the Configuration's song,
// engine and playhead, the sequencer's loop state, the MiddleMan's time-code
// message to the sequencer thread, and the song's document, told to start,
// stop and move its playhead on the main thread.
//
// What the document is told waits in one word, which any thread changes
// without a lock and the main thread takes whole: a stop, then the latest
// position, then a start, as what was told adds up to in its order. A flood
// of song positions or transport messages from outside leaves one message
// waiting, and no Stop, position or Continue is lost behind another.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Middleman/SyncHost.h"

class Configuration;
class MiddleMan;

// Posted on the main thread, with the song as object, when the clock it followed was lost.
extern const char* const MiddleManIncomingClockLostNotification;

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
    void stopTransportAt(double beats) override;
    void clockLost() override;
    bool performingRequest() override;

private:
    // Shared with the message waiting on the main thread, which may outlive this.
    struct Requests {
        std::atomic<std::uint64_t> waiting { 0 };
        std::atomic<bool> performing { false };
    };

    // Adds a request to what waits, and has the main thread take it if nothing was waiting.
    void request(std::uint64_t what);

    MiddleMan* const m_middleMan;
    Configuration* const m_configuration;
    std::shared_ptr<Requests> m_requests = std::make_shared<Requests>();
};
