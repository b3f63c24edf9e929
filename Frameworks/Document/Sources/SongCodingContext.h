#pragma once
// What the song's classes need while one song file is written or read: the song
// being written or read, whether media dates are repaired, where a coalesced
// song's media lie, and the waveform caches made for the file. SongArchive owns
// one per archive and hands it to the coder; no state outlives the archive.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/CodingContext.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace foundation
class LoopModel;
class PeaksCache;

class SongCodingContext : public foundation::CodingContext {
public:
    explicit SongCodingContext(std::optional<std::string> coalescePath = std::nullopt);
    ~SongCodingContext() override;

    // The context of a song file's coder; raises the invalid-argument exception for any other coder.
    static SongCodingContext& of(const foundation::KeyedArchiver& coder);
    static SongCodingContext& of(const foundation::KeyedUnarchiver& coder);

    void setCurrentlyArchivingModel(const LoopModel* song) { m_archiving = song; }
    LoopModel* currentlyDearchivingModel() const { return m_dearchiving; }
    void setCurrentlyDearchivingModel(LoopModel* song) { m_dearchiving = song; }
    void setFixingUpDates(bool fixup) { m_fixupDates = fixup; }
    const std::optional<std::string>& coalescePath() const { return m_coalescePath; }

    // True while a song that saves coalesced is written.
    bool savingCoalesced() const;
    // The URL written for a section's media: the whole file URL, or only the file
    // name when the song saves its media beside itself.
    std::string mediaReference(const std::string& url) const;
    // The media of a URL read from the file, from the coalesce folder when the song saves coalesced.
    foundation::Ref<foundation::Object> loadMediaSourceUsingCoalescePathAndURL(
        const std::string& url, std::int32_t hint) const;
    // A cache made while the song is written lives until the archive is done, so
    // that no other object takes its address meanwhile.
    void keepUntilDone(foundation::Ref<PeaksCache> cache);

private:
    const LoopModel* m_archiving = nullptr;
    LoopModel* m_dearchiving = nullptr;
    bool m_fixupDates = false;
    std::optional<std::string> m_coalescePath;
    std::vector<foundation::Ref<PeaksCache>> m_peaksCaches;
};
