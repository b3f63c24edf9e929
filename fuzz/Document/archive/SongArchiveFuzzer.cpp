// Feeds arbitrary bytes to the song reader. A file it refuses must give the
// archive's own error (or the old-version one); a song it accepts must save and
// read back. No file is read from disk meanwhile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Document/LoopModel.h"
#include "Document/SongArchive.h"
#include "Foundation/Exception.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Plinthe/Sources/MediaManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MediaManager* media = MediaManager::sharedMediaManager();
    media->setLoader(nullptr);
    foundation::Ref<LoopModel> song;
    try {
        song = SongArchive::songWithData(data, size);
    } catch (const foundation::KeyedArchiveError&) {
    } catch (const foundation::Exception& refused) {
        if (refused.name() != SongArchive::kVersionExceptionName)
            std::abort();
    }
    if (song) {
        const std::vector<std::uint8_t> saved = SongArchive::archivedData(*song);
        if (!SongArchive::songWithData(saved))
            std::abort();
    }
    song = nullptr;
    media->removeAllSources();
    return 0;
}
