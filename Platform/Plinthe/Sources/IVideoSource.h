#pragma once
// A video source: a movie with its frame rate and, possibly, its own sound.
#include "Plinthe/Sources/IAudioSource.h"
#include "Plinthe/Sources/IMediaSource.h"
#include "Zeltrix/CMovieInstance.h"

namespace loop {

class IVideoSource : public IMediaSource {
public:
    ~IVideoSource() override = default;

    virtual double getFrameRate() const = 0;
    virtual bool isDropFrame() const = 0;
    virtual double getLengthInSeconds() const = 0;
    // The movie's sound, or an empty reference when it has none.
    virtual IAudioSourceRef getAudioSource() const { return IAudioSourceRef(); }
    // The platform movie; empty until a movie layer provides one.
    virtual zeltrix::CMovieInstanceRef getMovieInstance() const { return zeltrix::CMovieInstanceRef(); }
};

using IVideoSourceRef = zeltrix::CSharedObjectRef<IVideoSource>;

} // namespace loop
