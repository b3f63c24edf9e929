// Input: the bytes of a loop index's database file, as a damaged disk, another program or another
// account may leave it. Opening it must never crash or hang: a file that is no intact index of
// ours is moved aside and made anew (its folders salvaged where it still names them), and every
// question then answers within the index's own figures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Zeltrix/CException.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder()
{
    static const fs::path* const s_folder = [] {
        std::string pattern = (fs::temp_directory_path() / "index-file-fuzz-XXXXXX").string();
        auto* made = new fs::path(::mkdtemp(pattern.data()));
        std::atexit([] { fs::remove_all(folder()); });
        return made;
    }();
    return *s_folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path index = folder() / "index" / "loop-index.sqlite";
    fs::remove_all(index.parent_path());
    fs::create_directories(index.parent_path());
    {
        std::ofstream file(index, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    loop::CSearchEngineRef engine;
    try {
        engine = loop::CSearchEngine::New(index);
    } catch (const std::exception&) {
        return 0; // refused with its reason
    }
    // Folders a salvaged index names are not walked here: the question is the file, not the disk.
    engine->stopBackgroundIndexing();
    const std::int32_t folders = engine->indexFileCount();
    if (folders < 0)
        std::abort();
    for (std::int32_t i = 0; i < folders; ++i)
        if (!engine->getIndexFile(i))
            std::abort();
    std::vector<loop::SearchKeyInfo> keywords;
    engine->generateKeywordList(keywords);
    loop::OrganizedSearchResults results;
    try {
        for (const char* name : { "Funk", "Drums" }) {
            const std::int32_t found = engine->search({ loop::SearchKey(name) }, {}, nullptr, 0, results);
            if (found < 0 || (found > 0 && results.results.empty()))
                std::abort();
        }
        if (engine->search({}, {}, zeltrix::CSTR("loop"), 0, results) < 0)
            std::abort();
    } catch (const zeltrix::CException&) {
        // A statement the file's tables refuse fails that search with its reason, which the
        // background search hands to the window; the index stays usable for the next question.
    }
    (void)engine->getIndex()->notice();
    (void)engine->getIndex()->changeCount();
    return 0;
}
