#pragma once
// A video source: a movie with its frame rate and, possibly, its own sound.
#include "Plinthe/IAudioSource.h"
#include "Plinthe/IMediaSource.h"

namespace zeltrix {
class CMovieInstance;
}

namespace loop {

class IVideoSource : public IMediaSource {
public:
    ~IVideoSource() override = default;

    virtual double getFrameRate() const = 0;
    virtual bool isDropFrame() const = 0;
    virtual double getLengthInSeconds() const = 0;
    // The movie's sound, or an empty reference when it has none.
    virtual IAudioSourceRef getAudioSource() const { return IAudioSourceRef(); }
    // The platform movie handle; null until a movie layer provides one. Not owned.
    virtual zeltrix::CMovieInstance* getMovieInstance() const { return nullptr; }
};

using IVideoSourceRef = zeltrix::CSharedObjectRef<IVideoSource>;

} // namespace loop
