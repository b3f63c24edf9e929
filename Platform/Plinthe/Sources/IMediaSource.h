#pragma once
// A piece of media a song refers to: an audio or a video source, reached
// through its file reference. Its wrapper pointer is reserved for its
// AudioSource or VideoSource interface object.
#include <filesystem>
#include <functional>
#include <string>

#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Zeltrix/CURL.h"

namespace loop {

class IMediaSource;
using IMediaSourceRef = zeltrix::CSharedObjectRef<IMediaSource>;

class IMediaSource : public CObjectiveCWrappedObject {
public:
    // Opens a movie file; answers an empty reference for a file it cannot read.
    using VideoOpener = std::function<IMediaSourceRef(const std::filesystem::path& path)>;

    ~IMediaSource() override = default;

    // A new source for the file: an audio source for a loop file, a video
    // source for a movie (read by the movie layer, or by the opener a test
    // installed). Throws
    // zeltrix::CException for a file that cannot be read, unless
    // offlineIfUnreadable asks for an offline audio placeholder instead.
    static IMediaSourceRef New(const zeltrix::CURL& url, bool offlineIfUnreadable);
    static void setVideoOpener(VideoOpener opener);

    // The file the source was loaded from, as a "file://" URL; empty for a
    // source that lives only in memory.
    virtual std::string getURL() const = 0;
    // True for a placeholder that stands in for a file that could not be loaded.
    virtual bool isOffline() const { return false; }
};

} // namespace loop
