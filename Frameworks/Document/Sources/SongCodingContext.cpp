/*
 * Holds what the song's classes share while one file is written or read, and translates media URLs
 * in both directions. When a coalesced song is written, mediaReference shortens a URL to its
 * percent-encoded file name; when one is read, loadMediaSourceUsingCoalescePathAndURL turns that
 * name back into a file URL inside the coalesce folder. Both ask the current model whether it
 * saves coalesced, so the model has to be set, with that flag known, before its media are handled.
 */
#include "Document/SongCodingContext.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "Document/LoopModel.h"
#include "Foundation/Exception.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Plinthe/Peaks/PeaksCache.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"

namespace {

// A coder without a context is refused as well, since dynamic_cast of a null pointer gives null.
SongCodingContext& required(foundation::CodingContext* context)
{
    auto* song = dynamic_cast<SongCodingContext*>(context);
    if (!song)
        foundation::Exception::raise(
            foundation::kInvalidArgumentException, "Invalid parameter not satisfying: a song file's coder");
    return *song;
}

// Trailing slashes are dropped first, so "media/clip.mov/" gives "clip.mov". A lone "/" gives an
// empty name, which coalescedURL refuses.
std::string lastPathComponent(const std::string& url)
{
    std::string path = url;
    if (loop::isFileURL(url)) {
        const std::string local = loop::fileURLToPath(url);
        if (!local.empty())
            path = local;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string percentEncoded(const std::string& text)
{
    std::string result;
    // Read as unsigned char because isalnum is undefined for negative values and %02X would print
    // them with more than two digits. "my clip.mov" becomes "my%20clip.mov".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            result += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            result += escape;
        }
    }
    return result;
}

std::string percentDecoded(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape counts only with two hex digits after the percent sign; otherwise the sign is
        // copied as it is, so "50%" stays "50%".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The file of a coalesced song's media: one plain name inside the coalesce folder, never a
// path that could lead out of it.
std::string coalescedURL(const std::string& folder, const std::string& url)
{
    std::string name = lastPathComponent(url);
    // A file URL has already been turned into a path by fileURLToPath, so only other references
    // are decoded here.
    if (!loop::isFileURL(url))
        name = percentDecoded(name);
    // Tested after decoding, because an escape can hide a separator: "a%2Fb" has no slash until it
    // becomes "a/b".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        foundation::KeyedUnarchiver::fail("the coalesced media name \"" + name + "\" is not a plain file name");
    return loop::fileURLOfPath(std::filesystem::path(folder) / name);
}

} // namespace

SongCodingContext::SongCodingContext(std::optional<std::string> coalescePath)
    : m_coalescePath(std::move(coalescePath))
{
}

SongCodingContext::~SongCodingContext() = default;

SongCodingContext& SongCodingContext::of(const foundation::KeyedArchiver& coder) { return required(coder.context()); }

SongCodingContext& SongCodingContext::of(const foundation::KeyedUnarchiver& coder) { return required(coder.context()); }

bool SongCodingContext::savingCoalesced() const { return m_archiving && m_archiving->saveCoalesced(); }

std::string SongCodingContext::mediaReference(const std::string& url) const
{
    return savingCoalesced() ? percentEncoded(lastPathComponent(url)) : url;
}

foundation::Ref<foundation::Object> SongCodingContext::loadMediaSourceUsingCoalescePathAndURL(
    const std::string& url, std::int32_t hint) const
{
    std::string resolved = url;
    // Without a coalesce folder, or for a song that does not save coalesced, the URL is loaded as
    // it was read.
    if (m_dearchiving && m_dearchiving->saveCoalesced() && m_coalescePath)
        resolved = coalescedURL(*m_coalescePath, url);
    MediaLoadOptions options;
    options.fixupDates = m_fixupDates;
    return MediaManager::sharedMediaManager()->loadWithURL(resolved, hint, options);
}

void SongCodingContext::keepUntilDone(foundation::Ref<PeaksCache> cache) { m_peaksCaches.push_back(std::move(cache)); }
