#pragma once
// An audio source: a loop, a one-shot or a third kind of sound.
#include <cstdint>

#include "Plinthe/IMediaSource.h"

namespace loop {

class IAudioSource : public IMediaSource {
public:
    // Values of getKind().
    enum : std::int32_t { kKindLoop = 0, kKindOneShot = 1, kKindOther = 2 };

    ~IAudioSource() override = default;

    virtual double getLengthInBeats() const = 0;
    virtual double getLengthInSeconds() const = 0;
    // 0 loop, 1 one-shot, 2 a third kind.
    virtual std::int32_t getKind() const = 0;
    // MIDI note number of the recorded key; 60 when the file does not say.
    virtual std::int32_t getMidiRootNote() const { return 60; }
};

using IAudioSourceRef = zeltrix::CSharedObjectRef<IAudioSource>;

} // namespace loop
