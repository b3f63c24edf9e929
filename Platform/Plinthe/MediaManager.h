#pragma once
// Finds the media source of a file: from its cache, through the loader that
// the file layer installs, or as an offline placeholder that keeps the file
// reference when the file cannot be read.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/IMediaSource.h"

// Per-load settings, passed down to the file parser instead of process-wide switches.
struct MediaLoadOptions {
    // Repair creation dates that older writers stored wrongly.
    bool fixupDates = false;
};

class MediaManager : public foundation::Object {
public:
    // Load hints.
    enum : std::int32_t { kHintAudio = 1, kHintVideo = 2 };

    // Reads a file; answers an empty reference when it cannot.
    using Loader = std::function<loop::IMediaSourceRef(
        const std::string& path, std::int32_t hint, const MediaLoadOptions& options)>;

    static MediaManager* sharedMediaManager();
    MediaManager();
    ~MediaManager() override;

    // The AudioSource (hint 1) or VideoSource (hint 2) of a URL, or null. Only
    // "file:" URLs are read from disk; sources registered in memory are found
    // by their URL whatever its scheme.
    foundation::Ref<foundation::Object> loadWithURL(
        const std::string& url, std::int32_t hint, const MediaLoadOptions& options = {});

    void setLoader(Loader loader);
    // Makes a source known under its URL without reading anything.
    void registerSource(const loop::IMediaSourceRef& source);
    void forgetURL(const std::string& url);
    void removeAllSources();

    bool allowsOfflineSources() const;
    void setAllowsOfflineSources(bool allow);

private:
    static std::string cacheKey(const std::string& url);
    foundation::Ref<foundation::Object> wrapSource(const loop::IMediaSourceRef& source);

    mutable std::mutex m_mutex;
    Loader m_loader;
    std::map<std::string, foundation::Ref<foundation::Object>> m_sources;
    bool m_allowsOfflineSources = true;
};
