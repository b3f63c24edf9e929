#pragma once
// What the parameter event queue needs of the parameters its events address.
// KVParameter implements it; the queue compares targets by address only until
// it applies a value.
#include "Audio/CoreAudioTypes.h"

class KVTimedValueTarget {
public:
    virtual ~KVTimedValueTarget() = default;

    // Sets the value at a sample offset of the buffer being rendered. Runs on the
    // render thread: it must not block and answers the unit's status instead of throwing.
    virtual OSStatus ApplyTimedValue(Float32 value, UInt32 sampleOffset) = 0;

    // Whether the graph in which this target's timed values are applied is running;
    // false when the target belongs to no graph.
    virtual bool IsGraphRunning() const = 0;
};
