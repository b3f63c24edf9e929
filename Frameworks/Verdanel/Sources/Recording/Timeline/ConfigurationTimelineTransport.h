#pragma once
// The process's playback facade as the timeline's coordinator drives it: the engine playhead,
// and starting and stopping the song's transport, through a Configuration. Given none, it asks
// at every call for the one the application delegate answers (else the one the host
// registered), so it never outlives the facade it uses; without any, nothing plays and the
// playhead stays at 0.
#include "Foundation/Ref.h"
#include "Verdanel/Recording/Timeline/TimelineTransport.h"

class Configuration;

class ConfigurationTimelineTransport : public TimelineTransport {
public:
    // The application's facade, found at each call.
    ConfigurationTimelineTransport() = default;
    // This facade, held.
    explicit ConfigurationTimelineTransport(Configuration* configuration);
    ~ConfigurationTimelineTransport() override;

    // One adapter of the application's facade for the whole process.
    static ConfigurationTimelineTransport& applicationTransport();

    Configuration* configuration() const;

    double getPlayheadLocation() override;
    void startTransport() override;
    void stopTransport() override;

private:
    foundation::Ref<Configuration> m_configuration;
};
