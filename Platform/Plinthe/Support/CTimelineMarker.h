#pragma once
// A named position on the song's timeline, in beats or in seconds.
#include <cstdint>
#include <string>

#include "Plinthe/Support/CObjectiveCWrappedObject.h"

namespace loop {

class CTimelineMarker : public CObjectiveCWrappedObject {
public:
    // Values of the marker unit.
    enum : std::int32_t { kUnitBeats = 0, kUnitSeconds = 1 };

    CTimelineMarker() = default;
    CTimelineMarker(double position, std::int32_t markerUnit, std::string name = {});
    ~CTimelineMarker() override;

    double getPosition() const { return m_position; }
    void setPosition(double position) { m_position = position; }
    // 1: the position is in seconds; otherwise in beats.
    std::int32_t getMarkerUnit() const { return m_markerUnit; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    // The file of the movie the marker came from; empty for markers of the song.
    const std::string& getURL() const { return m_url; }
    void setURL(const std::string& url) { m_url = url; }

private:
    double m_position = 0.0;
    std::int32_t m_markerUnit = kUnitBeats;
    std::string m_name;
    std::string m_url;
};

using CTimelineMarkerRef = zeltrix::CSharedObjectRef<CTimelineMarker>;

} // namespace loop
