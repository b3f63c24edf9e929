#pragma once
// Stands in for a movie that could not be loaded; keeps its file reference.
#include <string>

#include "Plinthe/Sources/IVideoSource.h"

namespace loop {

class COfflineVideoSource : public IVideoSource {
public:
    explicit COfflineVideoSource(std::string url);
    ~COfflineVideoSource() override;

    std::string getURL() const override { return m_url; }
    bool isOffline() const override { return true; }
    // The decimal rate: an offline movie has no frames of its own.
    double getFrameRate() const override { return 1000.0; }
    bool isDropFrame() const override { return false; }
    double getLengthInSeconds() const override { return 0.0; }

private:
    std::string m_url;
};

} // namespace loop
