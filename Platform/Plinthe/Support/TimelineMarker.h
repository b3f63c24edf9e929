#pragma once
// Interface object of a timeline marker. Used on the main thread.
#include <cstdint>
#include <string>

#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Support/CTimelineMarker.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class TimelineMarker : public foundation::Object, public foundation::Coding {
public:
    // Its record in a keyed archive; decodeWithCoder is the decode function of its class name.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<TimelineMarker> create(double position, std::int32_t markerUnit, const std::string& name);
    // The marker's own interface object, made on first use.
    static foundation::Ref<TimelineMarker> wrap(const loop::CTimelineMarkerRef& marker);
    ~TimelineMarker() override;

    const loop::CTimelineMarkerRef& markerRef() const { return m_marker; }
    std::int32_t markerUnit() const { return m_marker->getMarkerUnit(); }
    double position() const { return m_marker->getPosition(); }
    void setPosition(double position) { m_marker->setPosition(position); }
    std::string name() const { return m_marker->getName(); }
    void setName(const std::string& name) { m_marker->setName(name); }
    // The movie the marker came from; empty for the song's own markers.
    std::string URL() const { return m_marker->getURL(); }
    void setURL(const std::string& url) { m_marker->setURL(url); }
    // The picture the timeline shows for it: 0 a clear marker, 1 a blue one.
    std::int32_t displayType() const { return m_displayType; }
    void setDisplayType(std::int32_t type) { m_displayType = type; }
    // The song that shows the marker; not owned.
    foundation::Object* model() const { return m_model; }
    void setModel(foundation::Object* model) { m_model = model; }

private:
    explicit TimelineMarker(const loop::CTimelineMarkerRef& marker);

    loop::CTimelineMarkerRef m_marker;
    foundation::Object* m_model = nullptr;
    std::int32_t m_displayType = 0;
};
