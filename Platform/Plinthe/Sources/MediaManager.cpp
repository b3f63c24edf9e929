/*
 * Hands out media wrapper objects, sharing one per cached file through a map that the mutex
 * guards. The three load methods all go through findOrRead, which looks in the map, runs the
 * loader on a miss, then wraps and stores the result. They differ in how they answer a failure:
 * with null, a placeholder or an exception. Registering fills the map without the loader, and the
 * forgetting methods take entries out. The mutex is not recursive and is never held while a file
 * is read.
 */
#include "Plinthe/Sources/MediaManager.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "Foundation/Exception.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/COfflineAudioSource.h"
#include "Plinthe/Sources/COfflineVideoSource.h"
#include "Plinthe/Sources/FileMediaLoader.h"
#include "Plinthe/Sources/VideoSource.h"
#include "Plinthe/Support/FileURLUtilities.h"

MediaManager* MediaManager::sharedMediaManager()
{
    // Never destroyed: sources may be released during process exit.
    static MediaManager* const shared = [] {
        auto* manager = new MediaManager();
        // This retain has no matching release here, so references that callers take and drop
        // cannot destroy the manager.
        manager->retain();
        // The loader is in place before any caller sees the pointer: a local static is initialized
        // once, and other threads wait for it.
        loop::installFileMediaLoader(*manager);
        return manager;
    }();
    return shared;
}

MediaManager::MediaManager() = default;
MediaManager::~MediaManager() = default;

std::string MediaManager::cacheKey(const std::string& url)
{
    // One entry per file however its URL is spelled.
    const std::string path = loop::fileURLToPath(url);
    // A URL that yields no path is its own key, which is how registered sources with another
    // scheme are found.
    return path.empty() ? url : path;
}

foundation::Ref<foundation::Object> MediaManager::wrapSource(const loop::IMediaSourceRef& source)
{
    if (auto audio = source.dynamicCast<loop::IAudioSource>())
        return AudioSource::wrap(audio);
    if (auto video = source.dynamicCast<loop::IVideoSource>())
        return VideoSource::wrap(video);
    // A source of neither kind gives null, which findOrRead reports as a mismatch and
    // registerSource ignores.
    return {};
}

namespace {

bool fitsHint(const foundation::Ref<foundation::Object>& source, std::int32_t hint)
{
    // Any hint other than kHintVideo counts as audio, here as in kindMismatch() and placeholder().
    return hint == MediaManager::kHintVideo ? source.cast<VideoSource>().get() != nullptr
                                            : source.cast<AudioSource>().get() != nullptr;
}

std::string kindMismatch(std::int32_t hint)
{
    return hint == MediaManager::kHintVideo ? "no movie could be made of it" : "no audio source could be made of it";
}

} // namespace

foundation::Ref<foundation::Object> MediaManager::findOrRead(
    const std::string& url, std::int32_t hint, const MediaLoadOptions& options, bool read, std::string& failure)
{
    if (url.empty()) {
        failure = "no file was named";
        return {};
    }
    const std::string key = cacheKey(url);
    Loader loader;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sources.find(key);
        if (found != m_sources.end()) {
            if (fitsHint(found->second, hint))
                return found->second;
            // A cached source of the wrong kind ends the search: the file is not read a second
            // time as the other kind.
            failure = kindMismatch(hint);
            return {};
        }
        // The copy lets the loader run without the lock, so a slow read holds up no other lookup
        // and setLoader() may replace m_loader meanwhile.
        loader = m_loader;
    }
    // A plain miss is no failure, so the failure text is left as it was.
    if (!read)
        return {};

    const std::string path = loop::fileURLToPath(url);
    if (path.empty()) {
        failure = "it is not a file on this machine";
        return {};
    }
    if (!loader) {
        failure = "this media manager reads no files";
        return {};
    }
    loop::IMediaSourceRef source;
    // A std::exception from the loader becomes the failure text; anything else it throws passes
    // through to the caller.
    try {
        source = loader(path, hint, options);
    } catch (const std::exception& error) {
        failure = error.what();
        return {};
    }
    foundation::Ref<foundation::Object> wrapper = source ? wrapSource(source) : foundation::Ref<foundation::Object>();
    if (!wrapper || !fitsHint(wrapper, hint)) {
        failure = kindMismatch(hint);
        return {};
    }
    std::lock_guard lock(m_mutex);
    // Another thread may have read the same file meanwhile: its source stays the one.
    return m_sources.emplace(key, wrapper).first->second;
}

foundation::Ref<foundation::Object> MediaManager::placeholder(const std::string& url, std::int32_t hint) const
{
    // Placeholders are not cached, so that the file is tried again next time.
    if (hint == kHintVideo)
        return VideoSource::wrap(loop::IVideoSourceRef(new loop::COfflineVideoSource(url)));
    return AudioSource::wrap(loop::IAudioSourceRef(new loop::COfflineAudioSource(url)));
}

foundation::Ref<foundation::Object> MediaManager::loadWithURL(
    const std::string& url, std::int32_t hint, const MediaLoadOptions& options)
{
    std::string failure;
    if (foundation::Ref<foundation::Object> source = findOrRead(url, hint, options, true, failure))
        return source;
    // An empty URL gets no placeholder, since there would be no file reference to keep.
    if (url.empty() || !allowsOfflineSources())
        return {};
    std::fprintf(stderr, "MediaManager: %s is offline: %s\n", url.c_str(), failure.c_str());
    return placeholder(url, hint);
}

foundation::Ref<AudioSource> MediaManager::loadWithURLCreateIfEmpty(const std::string& url, bool createIfEmpty)
{
    std::string failure;
    foundation::Ref<foundation::Object> source = findOrRead(url, kHintAudio, {}, createIfEmpty, failure);
    // Without createIfEmpty, a miss and a cached source of the wrong kind both answer null instead
    // of raising.
    if (!source && createIfEmpty)
        foundation::Exception::raise(foundation::kGenericException, "Cannot open " + url + ": " + failure);
    return source.cast<AudioSource>();
}

foundation::Ref<AudioSource> MediaManager::loadWithURLShowOfflineDialog(const std::string& url, bool showOfflineDialog)
{
    std::string failure;
    if (foundation::Ref<foundation::Object> source = findOrRead(url, kHintAudio, {}, true, failure))
        return source.cast<AudioSource>();
    // The caller and the manager's setting must both agree to a placeholder; otherwise the reason
    // from findOrRead goes into the exception.
    if (showOfflineDialog && !url.empty() && allowsOfflineSources())
        return placeholder(url, kHintAudio).cast<AudioSource>();
    foundation::Exception::raise(foundation::kGenericException, "Cannot open " + url + ": " + failure);
}

void MediaManager::setLoader(Loader loader)
{
    // A load already under way finishes with the loader it copied.
    std::lock_guard lock(m_mutex);
    m_loader = std::move(loader);
}

void MediaManager::registerSource(const loop::IMediaSourceRef& source)
{
    if (!source || source->getURL().empty())
        return;
    foundation::Ref<foundation::Object> wrapper = wrapSource(source);
    std::lock_guard lock(m_mutex);
    // Assignment replaces an entry for the same file, whereas findOrRead keeps the one already
    // there.
    if (wrapper)
        m_sources[cacheKey(source->getURL())] = wrapper;
}

void MediaManager::forgetURL(const std::string& url)
{
    // Declared before the lock, so destroyed after it: if this was the last reference, the
    // source's destructor runs with the mutex free.
    foundation::Ref<foundation::Object> released;
    std::lock_guard lock(m_mutex);
    const auto found = m_sources.find(cacheKey(url));
    if (found == m_sources.end())
        return;
    released = found->second;
    m_sources.erase(found);
}

void MediaManager::forgetSource(const foundation::Object* source)
{
    if (!source)
        return;
    foundation::Ref<foundation::Object> released;
    // An audio source is found by its file first: forgetting each of thousands of sources must
    // not look at every other.
    const auto* audio = dynamic_cast<const AudioSource*>(source);
    const std::string key = audio ? cacheKey(audio->fileURL()) : std::string();
    std::lock_guard lock(m_mutex);
    if (const auto byFile = key.empty() ? m_sources.end() : m_sources.find(key);
        byFile != m_sources.end() && byFile->second.get() == source) {
        released = byFile->second;
        m_sources.erase(byFile);
        return;
    }
    // Reached for a source that is not audio, or whose file's entry is absent or holds another
    // object. The search goes by address, as the key is not known.
    for (auto entry = m_sources.begin(); entry != m_sources.end(); ++entry)
        if (entry->second.get() == source) {
            released = entry->second;
            m_sources.erase(entry);
            return;
        }
}

void MediaManager::remove(AudioSource* source, bool dontCache)
{
    if (!source)
        return;
    forgetSource(source);
    if (dontCache)
        source->setDontCache(true);
}

void MediaManager::removeAllSources()
{
    // The swap only moves the entries out; they are released after the lock, as in forgetURL().
    std::map<std::string, foundation::Ref<foundation::Object>> released;
    std::lock_guard lock(m_mutex);
    released.swap(m_sources);
}

void MediaManager::updateMediaSources()
{
    // These references keep the sources alive while their files are read without the lock, even if
    // another thread empties the map.
    std::vector<foundation::Ref<AudioSource>> sources;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_sources)
            if (auto audio = entry.second.cast<AudioSource>())
                sources.push_back(audio);
    }
    for (const auto& source : sources) {
        if (!source->hasChangedOnDisk())
            continue;
        // A file that fails is logged and the loop goes on to the next.
        try {
            source->reloadFile();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "MediaManager: cannot read %s again: %s\n", source->fileURL().c_str(), error.what());
        }
    }
}

bool MediaManager::allowsOfflineSources() const
{
    // Takes the mutex itself, so it must not be called with m_mutex held.
    std::lock_guard lock(m_mutex);
    return m_allowsOfflineSources;
}

void MediaManager::setAllowOfflineSources(bool allow)
{
    std::lock_guard lock(m_mutex);
    m_allowsOfflineSources = allow;
}
