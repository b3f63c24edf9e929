#pragma once
// A song's document that does with what the sync engine tells it what the
// host program's document does: a start plays from the song's own playhead
// (a running transport restarts), a stop keeps the place where the song
// stopped, and a move of the playhead locates the Configuration, which
// restarts a running transport there. It writes down what it was told, and
// counts the notices that the clock it followed was lost.
#include <atomic>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Middleman/Configuration.h"
#include "Middleman/ConfigurationSyncHost.h"
#include "Middleman/TransportHostDocument.h"

namespace middlemantest {

class FollowingDocument : public foundation::Object, public TransportHostDocument {
public:
    explicit FollowingDocument(Configuration* configuration)
        : m_configuration(configuration)
        , m_lostNotices(foundation::NotificationCenter::defaultCenter().addObserver(
              MiddleManIncomingClockLostNotification, nullptr, [this](const foundation::Notification&) { ++lost; }))
    {
    }

    // What is told after the Configuration has gone (it was on its way to the main thread) is written down only.
    void detach() { m_configuration = nullptr; }

    void startTransport(foundation::Object*) override
    {
        heard.push_back("start");
        const Doing step(doing, "start");
        if (!m_configuration)
            return;
        if (m_configuration->playingTimeline())
            m_configuration->startTransport();
        else
            m_configuration->setPlayheadLocationAndStartTransport(playhead);
    }
    void stopTransport(foundation::Object*) override
    {
        heard.push_back("stop");
        const Doing step(doing, "stop");
        if (!m_configuration)
            return;
        if (m_configuration->playingTimeline())
            playhead = m_configuration->getDisplayPlayheadLocation();
        m_configuration->stopTransport();
    }
    void setPlayheadWithObject(double beats) override
    {
        const Doing step(doing, "playhead");
        heard.push_back("playhead " + std::to_string(beats).substr(0, 5));
        playhead = beats;
        if (m_configuration)
            m_configuration->setPlayheadLocation(beats);
    }

    std::vector<std::string> heard;
    // What the document is doing ("start", "stop", "playhead"), or null; read on other threads.
    std::atomic<const char*> doing { nullptr };
    double playhead = 0;
    // Notices, on the main thread, that the followed clock was lost.
    int lost = 0;

private:
    struct Doing {
        Doing(std::atomic<const char*>& doing, const char* step)
            : m_doing(doing)
        {
            m_doing.store(step);
        }
        ~Doing() { m_doing.store(nullptr); }
        std::atomic<const char*>& m_doing;
    };

    Configuration* m_configuration;
    foundation::ObserverToken m_lostNotices;
};

} // namespace middlemantest
