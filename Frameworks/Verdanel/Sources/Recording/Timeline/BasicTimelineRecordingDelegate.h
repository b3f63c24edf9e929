#pragma once
// Adopted by the delegate of a recording window's timeline: such a host runs the transport
// itself, and seconds markers and ranges go to and come from its recording song.
class LoopModel;

class BasicTimelineRecordingDelegate {
public:
    virtual ~BasicTimelineRecordingDelegate() = default;

    // Not owned by the caller.
    virtual LoopModel* recordingModel() = 0;
};
