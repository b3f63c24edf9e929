#pragma once
// Interface object of a loop's waveform overview. It remembers the file it was
// made from (URL, size, modification time), so a stored cache can tell whether
// it still fits, and it archives itself as a property list.
#include <cstdint>
#include <string>

#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Plinthe/Peaks/CPeaks.h"
#include "Plinthe/Sources/IAudioSource.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class PeaksCache : public foundation::Object, public foundation::Coding {
public:
    // Its record in a keyed archive: the fields of archive() under their own keys. A damaged
    // record decodes as nothing, and the waveform is then read from the file again.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // Computes the peaks of a file-backed source; null for other sources.
    static foundation::Ref<PeaksCache> initWithAudioSource(const loop::IAudioSourceRef& source);
    // Null when the archive is damaged.
    static foundation::Ref<PeaksCache> unarchive(const foundation::PropertyList& archive);

    foundation::PropertyList archive() const;
    // The file still has the size and modification time the peaks were made from.
    bool isCacheValid() const;
    const std::string& url() const { return m_url; }
    const loop::CPeaksRef& peaks() const { return m_peaks; }
    // Hands the peaks to the source that draws them; false when it is not a file source.
    bool applyPeaksToSource(const loop::IAudioSourceRef& source) const;

private:
    PeaksCache(std::string url, std::string path, std::uint64_t size, std::int64_t modified, loop::CPeaksRef peaks);

    std::string m_url;
    std::string m_path;
    std::uint64_t m_size;
    std::int64_t m_modified; // nanoseconds of the file's modification time
    loop::CPeaksRef m_peaks;
};
