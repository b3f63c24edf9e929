// Feeds arbitrary bytes to the song reader. A file it refuses must give a
// platform exception; a song it accepts must save and read back. No file is
// read from disk meanwhile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Document/LoopModel.h"
#include "Document/SongArchive.h"
#include "Foundation/Exception.h"
#include "Plinthe/Sources/MediaManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MediaManager* media = MediaManager::sharedMediaManager();
    media->setLoader(nullptr);
    foundation::Ref<LoopModel> song;
    try {
        song = SongArchive::songWithData(data, size);
    } catch (const foundation::Exception&) {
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
