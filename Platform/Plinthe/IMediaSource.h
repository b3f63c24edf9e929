#pragma once
// A piece of media a song refers to: an audio or a video source, reached
// through its file reference. Its wrapper pointer is reserved for its
// AudioSource or VideoSource interface object.
#include <string>

#include "Plinthe/CObjectiveCWrappedObject.h"

namespace loop {

class IMediaSource : public CObjectiveCWrappedObject {
public:
    ~IMediaSource() override = default;

    // The file the source was loaded from, as a "file://" URL; empty for a
    // source that lives only in memory.
    virtual std::string getURL() const = 0;
    // True for a placeholder that stands in for a file that could not be loaded.
    virtual bool isOffline() const { return false; }
};

using IMediaSourceRef = zeltrix::CSharedObjectRef<IMediaSource>;

} // namespace loop
