#pragma once
// Interface object of a video source, found again through the source's
// wrapper pointer. Used on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/IVideoSource.h"
#include "Plinthe/Support/TimelineMarker.h"

class VideoSource : public foundation::Object {
public:
    static foundation::Ref<VideoSource> wrap(const loop::IVideoSourceRef& source);
    static foundation::Ref<VideoSource> initWithVideoSourceRef(const loop::IVideoSourceRef& source)
    {
        return wrap(source);
    }
    ~VideoSource() override;

    const loop::IVideoSourceRef& sourceRef() const { return m_source; }
    // 0: the file name; 1: the full path.
    std::string fileString(std::int32_t style) const;
    std::string fileURL() const { return m_source->getURL(); }
    double frameRate() const { return m_source->getFrameRate(); }
    bool isDropFrame() const { return m_source->isDropFrame(); }
    double lengthInSeconds() const { return m_source->getLengthInSeconds(); }
    bool offline() const { return m_source->isOffline(); }
    // The movie's sound, or null.
    foundation::Ref<AudioSource> audio() const;
    // Markers the movie carries (chapters), in order.
    const std::vector<foundation::Ref<TimelineMarker>>& markers() const { return m_markers; }
    void setMarkers(std::vector<foundation::Ref<TimelineMarker>> markers) { m_markers = std::move(markers); }

private:
    explicit VideoSource(const loop::IVideoSourceRef& source);

    loop::IVideoSourceRef m_source;
    std::vector<foundation::Ref<TimelineMarker>> m_markers;
};
