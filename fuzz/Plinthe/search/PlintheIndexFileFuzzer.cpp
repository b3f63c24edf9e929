// Input: the bytes of a loop index's database file, as a damaged disk, another program or another
// account may leave it. Opening it must never crash or hang: a file that is no intact index of
// ours is moved aside and made anew (its folders salvaged where it still names them), and every
// question then answers within the index's own figures. Every entry point a window calls runs as
// the windows run it, where an error ends in an alert: an error saying the file is damaged must
// never get there, as the index makes itself anew instead of telling it again and again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Plinthe/Search/CSQLiteException.h"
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

// Runs one question as a window's action does: any error is the window's to tell, but one that
// says the file is damaged is the index's to mend.
void asAnAction(const char* what, const std::function<void()>& question)
{
    try {
        question();
    } catch (const loop::CSQLiteException& error) {
        if (error.meansDamagedFile()) {
            std::fprintf(stderr, "%s told the damage of the index instead of mending it: %s\n", what, error.what());
            std::abort();
        }
    } catch (const zeltrix::CException&) {
        // refused with its reason
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path index = folder() / "index" / "loop-index.sqlite";
    const fs::path loops = folder() / "Loops";
    fs::remove_all(index.parent_path());
    fs::create_directories(index.parent_path());
    fs::create_directories(loops);
    {
        std::ofstream file(index, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    loop::CSearchEngineRef engine;
    asAnAction("Opening", [&] { engine = loop::CSearchEngine::New(index); });
    if (!engine)
        return 0;
    // Folders a salvaged index names are not walked here: the question is the file, not the disk.
    engine->stopBackgroundIndexing();
    asAnAction("Listing the folders", [&] {
        const std::int32_t folders = engine->indexFileCount();
        if (folders < 0)
            std::abort();
        for (std::int32_t i = 0; i < folders; ++i)
            if (!engine->getIndexFile(i))
                std::abort();
    });
    asAnAction("Listing the keywords", [&] {
        std::vector<loop::SearchKeyInfo> keywords;
        engine->generateKeywordList(keywords);
    });
    asAnAction("Searching", [&] {
        loop::OrganizedSearchResults results;
        for (const char* name : { "Funk", "Drums" }) {
            const std::int32_t found = engine->search({ loop::SearchKey(name) }, {}, nullptr, 0, results);
            if (found < 0 || (found > 0 && results.results.empty()))
                std::abort();
        }
        for (const char* name : { "loop", "lo" })
            if (engine->search({}, {}, zeltrix::CSTR(name), 0, results) < 0)
                std::abort();
    });
    asAnAction("Following the index", [&] {
        (void)engine->getIndex()->notice();
        (void)engine->getIndex()->changeCount();
        const loop::CSearchIndex::RepairState repair = engine->getIndex()->repairState();
        if (repair.ended < 0)
            std::abort();
    });
    asAnAction("Changing the folders", [&] {
        loop::CIndexFileRef added = engine->addDirectory(loops.c_str());
        engine->updateIndex(added, true);
        if (engine->indexFileCount() > 0)
            if (loop::CIndexFileRef first = engine->getIndexFile(0))
                first->setEnabled(!first->getEnabled());
        engine->removeIndexFile(added);
    });
    // Runs of salvaged folders, or of those a damaged index queued when it was made anew, end here.
    engine->stopBackgroundIndexing();
    loop::SearchIndexingStatus status;
    engine->getBackgroundStatus(status);
    (void)engine->backgroundIndexCompleted();
    return 0;
}
