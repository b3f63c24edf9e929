#pragma once
// Finds the media source of a file: from its cache, through its loader (the
// shared manager reads files from disk), or as an offline placeholder that
// keeps the file reference when the file cannot be read.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Sources/IMediaSource.h"

class AudioSource;

// Per-load settings, passed down to the file parser instead of process-wide switches.
struct MediaLoadOptions {
    // Repair creation dates that older writers stored wrongly.
    bool fixupDates = false;
};

class MediaManager : public foundation::Object {
public:
    // Load hints.
    enum : std::int32_t { kHintAudio = 1, kHintVideo = 2 };

    // Reads a file; answers an empty reference or throws when it cannot.
    using Loader = std::function<loop::IMediaSourceRef(
        const std::string& path, std::int32_t hint, const MediaLoadOptions& options)>;

    // The process's manager; it reads loop files (and movies, once a movie
    // layer opens them) from disk.
    static MediaManager* sharedMediaManager();
    // A manager without a loader: only registered sources and placeholders.
    MediaManager();
    ~MediaManager() override;

    // The AudioSource (hint 1) or VideoSource (hint 2) of a URL, or null. Only
    // "file:" URLs are read from disk; sources registered in memory are found
    // by their URL whatever its scheme.
    foundation::Ref<foundation::Object> loadWithURL(
        const std::string& url, std::int32_t hint, const MediaLoadOptions& options = {});
    // The audio source of a file. A file not in the cache is read only with
    // createIfEmpty (else null); one that cannot be read raises the platform
    // exception, whether offline sources are allowed or not.
    foundation::Ref<AudioSource> loadWithURLCreateIfEmpty(const std::string& url, bool createIfEmpty);
    // The audio source of a file. This layer shows no dialog: with
    // showOfflineDialog an unreadable file becomes an offline placeholder when
    // those are allowed; otherwise it raises the platform exception.
    foundation::Ref<AudioSource> loadWithURLShowOfflineDialog(const std::string& url, bool showOfflineDialog);

    void setLoader(Loader loader);
    // Makes a source known under its URL without reading anything.
    void registerSource(const loop::IMediaSourceRef& source);
    void forgetURL(const std::string& url);
    // Drops the source from the cache if it is there; dontCache also marks it
    // so that it is not cached again.
    void remove(AudioSource* source, bool dontCache);
    void forgetSource(const foundation::Object* source);
    void removeAllSources();
    // Reads again every cached audio file that changed on disk since it was
    // read; a file that cannot be read now keeps its former state.
    void updateMediaSources();

    bool allowsOfflineSources() const;
    void setAllowOfflineSources(bool allow);

private:
    static std::string cacheKey(const std::string& url);
    foundation::Ref<foundation::Object> wrapSource(const loop::IMediaSourceRef& source);
    // The cached or newly read source, or null with the reason in failure.
    foundation::Ref<foundation::Object> findOrRead(
        const std::string& url, std::int32_t hint, const MediaLoadOptions& options, bool read, std::string& failure);
    foundation::Ref<foundation::Object> placeholder(const std::string& url, std::int32_t hint) const;

    mutable std::mutex m_mutex;
    Loader m_loader;
    std::map<std::string, foundation::Ref<foundation::Object>> m_sources;
    bool m_allowsOfflineSources = true;
};
