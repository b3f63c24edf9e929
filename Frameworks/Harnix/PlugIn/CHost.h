#pragma once
// The host object an effect may report to: automation events and the
// transport's time at a block.

class CHost {
public:
    struct TimeInfo {
        long tempo = 0; // thousandths of a beat per minute
        long numerator = 4;
        long denominator = 4;
        long position = 0; // song position in ticks
        long offset = 0; // samples from the block start
        long resolution = 0; // ticks per quarter note
    };

    virtual ~CHost() = default;
    virtual long AutomationEvent(long index, long code) = 0;
    virtual long GetTimeInfo(long position, long frames, TimeInfo& info) = 0;
};
