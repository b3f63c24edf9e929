/*
 * Turns media URLs into wrapped audio or video sources and caches the wrappers, so that repeated
 * loads share them. A load tries the cache, then the installed loader, and last an offline
 * placeholder if these are allowed. One mutex guards the cache, the loader and the offline flag.
 */
#include "Plinthe/MediaManager.h"

#include <cstdio>
#include <exception>

#include "Plinthe/AudioSource.h"
#include "Plinthe/COfflineAudioSource.h"
#include "Plinthe/COfflineVideoSource.h"
#include "Plinthe/FileURLUtilities.h"
#include "Plinthe/VideoSource.h"

MediaManager* MediaManager::sharedMediaManager()
{
    // Never destroyed: sources may be released during process exit.
    static MediaManager* const shared = [] {
        auto* manager = new MediaManager();
        manager->retain();
        return manager;
    }();
    return shared;
}

MediaManager::MediaManager() = default;

std::string MediaManager::cacheKey(const std::string& url)
{
    // One entry per file however its URL is spelled.
    const std::string path = loop::fileURLToPath(url);
    // A URL that yields no file path serves as its own key.
    return path.empty() ? url : path;
}
MediaManager::~MediaManager() = default;

foundation::Ref<foundation::Object> MediaManager::wrapSource(const loop::IMediaSourceRef& source)
{
    // Audio is tested first, so a source offering both interfaces is wrapped as audio.
    if (auto audio = source.dynamicCast<loop::IAudioSource>())
        return AudioSource::wrap(audio);
    if (auto video = source.dynamicCast<loop::IVideoSource>())
        return VideoSource::wrap(video);
    return {};
}

foundation::Ref<foundation::Object> MediaManager::loadWithURL(
    const std::string& url, std::int32_t hint, const MediaLoadOptions& options)
{
    if (url.empty())
        return {};
    const std::string key = cacheKey(url);
    Loader loader;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sources.find(key);
        if (found != m_sources.end())
            return found->second;
        // The loader is copied under the lock but called without it, so a slow load does not block
        // other threads and the loader may call this manager without deadlocking.
        loader = m_loader;
    }

    loop::IMediaSourceRef source;
    const std::string path = loop::fileURLToPath(url);
    if (loader && !path.empty()) {
        try {
            source = loader(path, hint, options);
        } catch (const std::exception& error) {
            // The failure ends here: source stays empty, and the load goes on to the placeholder
            // step as if no loader were set.
            std::fprintf(stderr, "MediaManager: cannot load %s: %s\n", url.c_str(), error.what());
        }
    }

    std::lock_guard lock(m_mutex);
    if (source) {
        foundation::Ref<foundation::Object> wrapper = wrapSource(source);
        if (wrapper)
            m_sources.emplace(key, wrapper);
        return wrapper;
    }
    // Placeholders are not cached, so that the file is tried again next time.
    if (!m_allowsOfflineSources)
        return {};
    // Every hint other than kHintVideo gets an audio placeholder.
    if (hint == kHintVideo)
        return VideoSource::wrap(loop::IVideoSourceRef(new loop::COfflineVideoSource(url)));
    return AudioSource::wrap(loop::IAudioSourceRef(new loop::COfflineAudioSource(url)));
}

void MediaManager::setLoader(Loader loader)
{
    std::lock_guard lock(m_mutex);
    m_loader = std::move(loader);
}

void MediaManager::registerSource(const loop::IMediaSourceRef& source)
{
    if (!source || source->getURL().empty())
        return;
    foundation::Ref<foundation::Object> wrapper = wrapSource(source);
    std::lock_guard lock(m_mutex);
    // Assignment replaces an entry already under this key, so later loads get the newly registered
    // source.
    if (wrapper)
        m_sources[cacheKey(source->getURL())] = wrapper;
}

void MediaManager::forgetURL(const std::string& url)
{
    std::lock_guard lock(m_mutex);
    m_sources.erase(cacheKey(url));
}

void MediaManager::removeAllSources()
{
    // Declared before the lock and therefore destroyed after it: the cache's references are
    // dropped with the mutex free, so a destructor may call back into the manager.
    std::map<std::string, foundation::Ref<foundation::Object>> released;
    std::lock_guard lock(m_mutex);
    released.swap(m_sources);
}

bool MediaManager::allowsOfflineSources() const
{
    std::lock_guard lock(m_mutex);
    return m_allowsOfflineSources;
}

void MediaManager::setAllowsOfflineSources(bool allow)
{
    std::lock_guard lock(m_mutex);
    m_allowsOfflineSources = allow;
}
