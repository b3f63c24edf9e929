#pragma once
// What a window's transport controls, and a recording window, ask of the object that runs the
// timeline's transport display.
namespace foundation {
class Object;
}

class TransportRecordingProtocol {
public:
    virtual ~TransportRecordingProtocol() = default;

    virtual void startTransport(foundation::Object* sender) = 0;
    virtual void stopTransport(foundation::Object* sender) = 0;
    virtual bool isPlaying() const = 0;
    // Beats.
    virtual double playhead() = 0;
    virtual void setPlayhead(double beats) = 0;
};
