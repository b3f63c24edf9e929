#pragma once
// What the timeline's coordinator needs of the process's playback facade: the engine playhead
// and starting and stopping the song's transport.
class TimelineTransport {
public:
    virtual ~TimelineTransport() = default;

    // Beats.
    virtual double getPlayheadLocation() = 0;
    virtual void startTransport() = 0;
    virtual void stopTransport() = 0;
};
