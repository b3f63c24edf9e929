// The search tab over 10,000 loop files in the loop index, written by the benchmark into a private
// folder (which also holds the user's data and settings while it runs): 100 sets of tags (ten
// genres, four instruments, keys and beat counts) with 100 copies each, every file named "Take NN".
//
// A results page: the tab shows the first page of every file (a name all of them hold), sorted by
// each column, as a click on a matched keyword, a page turn or a header click makes it: the whole
// list is gathered and sorted again and the page's rows made, their files looked up once.
//
// Typing: a keystroke in the name field costs the main thread the time to hand the request to the
// search thread; beside it, the synchronous form searches the index on the main thread at every
// keystroke, which the window waits for. A name typed letter by letter to its page shown: the
// letters coalesce on the search thread; beside it, every letter searched on the main thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Foundation/MainThread.h"
#include "OffscreenApplication.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "Verdanel/Files/NoSearchView.h"
#include "Verdanel/Files/SearchController.h"

namespace {

namespace fs = std::filesystem;
using View = SearchControllerView;

constexpr int kSets = 100;
constexpr int kCopies = 100;
const char* const kGenres[] = { "Funk", "Rock", "Jazz", "House", "Techno", "Soul", "Pop", "Latin", "Blues", "Folk" };
const char* const kInstruments[] = { "Kick", "Snare", "Hi-Hat", "Tom" };

class TabCorpus {
public:
    static TabCorpus& shared()
    {
        static TabCorpus corpus;
        return corpus;
    }
    ~TabCorpus() { fs::remove_all(m_folder); }
    const fs::path& loops() const { return m_loops; }

private:
    TabCorpus()
    {
        std::string pattern = (fs::temp_directory_path() / "search-tab-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        m_loops = m_folder / "Loops";
        ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder / "settings").c_str(), 1);
        for (int set = 0; set < kSets; ++set) {
            searchtest::LoopTags tags;
            tags.instrument = kInstruments[set % 4];
            tags.genre = kGenres[set % 10];
            tags.key = std::int16_t(48 + set % 12);
            tags.beats = std::uint32_t(1 + set % 8);
            // Short files: the index reads their headers, not their sound.
            tags.seconds = 0.25;
            const fs::path folder = m_loops / kGenres[set % 10] / ("Set " + std::to_string(set));
            char name[32];
            std::snprintf(name, sizeof name, "Take %02d.aif", 0);
            searchtest::writeLoop(folder / name, tags);
            for (int copy = 1; copy < kCopies; ++copy) {
                char other[32];
                std::snprintf(other, sizeof other, "Take %02d.aif", copy);
                fs::copy_file(folder / name, folder / other);
            }
        }
    }

    fs::path m_folder;
    fs::path m_loops;
};

// What the tab's widgets would answer: the name typed, and the top matched keyword chosen, which
// a table reports to the controller when it is selected.
class BenchTabView final : public NoSearchView {
public:
    std::string name;
    SearchController* controller = nullptr;

    void selectRow(Table table, int, bool) override
    {
        if (table == kMatchesTable)
            controller->tableViewSelectionDidChange(table);
    }
    std::vector<int> selectedRows(Table table) const override
    {
        return table == kMatchesTable ? std::vector<int> { 0 } : std::vector<int>();
    }
    int selectedRow(Table table) const override { return table == kMatchesTable ? 0 : -1; }
    std::string nameFilterText() const override { return name; }
    void setNameFilterText(const std::string& text) override { name = text; }
};

// A search tab over the corpus's index.
class BenchTab {
public:
    BenchTab()
    {
        offscreenApplication();
        const fs::path& loops = TabCorpus::shared().loops();
        controller = foundation::make<SearchController>(nullptr);
        view.controller = controller.get();
        controller->setView(&view);
        engine = controller->searchEngine();
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        controller->awakeFromNib();
    }
    ~BenchTab() { controller->setView(nullptr); }

    bool waitForAnswer()
    {
        return foundation::MainThread::pumped().runUntil(
            [&] { return controller->searchIsIdle(); }, std::chrono::milliseconds(120000));
    }
    void typeName(const std::string& name)
    {
        view.name = name;
        controller->nameFilterChanged();
    }

    BenchTabView view;
    foundation::Ref<SearchController> controller;
    loop::CSearchEngineRef engine;
};

void resultPageOfTenThousandFiles(benchmark::State& state, const char* column)
{
    BenchTab tab;
    tab.typeName("Take");
    if (!tab.waitForAnswer() || tab.controller->searchResultCount() != kSets * kCopies) {
        state.SkipWithError("the search did not find every file");
        return;
    }
    tab.controller->mouseDownInHeaderOfTableColumn(column);
    tab.controller->searchResultsHeaderWasClicked();
    for (auto _ : state) {
        // A click on the top matched keyword: the page of its 10,000 results, sorted.
        tab.controller->tableViewSelectionDidChange(View::kMatchesTable);
        benchmark::DoNotOptimize(tab.controller->flattenedResultsArray().data());
    }
    if (tab.controller->flattenedResultsArray().size() != 100)
        state.SkipWithError("the page does not hold 100 rows");
    state.counters["sorted_records"] = kSets * kCopies;
}
BENCHMARK_CAPTURE(resultPageOfTenThousandFiles, name, "name")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resultPageOfTenThousandFiles, tempo, "tempo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resultPageOfTenThousandFiles, key, "key")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resultPageOfTenThousandFiles, beats, "beats")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resultPageOfTenThousandFiles, quality, "quality")->Unit(benchmark::kMillisecond);

// A search that every file answers, from the request to its first page shown.
void searchOfEveryFileToItsPage(benchmark::State& state)
{
    BenchTab tab;
    for (auto _ : state) {
        tab.typeName("Take");
        if (!tab.waitForAnswer())
            state.SkipWithError("the search did not answer");
        state.PauseTiming();
        tab.typeName("");
        state.ResumeTiming();
    }
    tab.typeName("Take");
    if (!tab.waitForAnswer() || tab.controller->flattenedResultsArray().size() != 100)
        state.SkipWithError("the page does not hold 100 rows");
}
BENCHMARK(searchOfEveryFileToItsPage)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* const kTyped[] = { "T", "Ta", "Tak", "Take", "Take ", "Take 1" };

// The main thread's part of one keystroke: the request handed to the search thread.
void keystrokeOnTheMainThread(benchmark::State& state)
{
    BenchTab tab;
    std::size_t letter = 0;
    for (auto _ : state) {
        tab.typeName(kTyped[letter]);
        letter = (letter + 1) % std::size(kTyped);
    }
    // Outside the timed loop: the searches still running end before the tab goes.
    if (!tab.waitForAnswer())
        state.SkipWithError("the search did not answer");
}
BENCHMARK(keystrokeOnTheMainThread)->Unit(benchmark::kMicrosecond);

// The synchronous form of the same keystroke: the index searched before the window goes on.
void keystrokeSearchedOnTheMainThread(benchmark::State& state)
{
    BenchTab tab;
    loop::SearchFilters filters;
    std::size_t letter = 0;
    for (auto _ : state) {
        loop::OrganizedSearchResults results;
        benchmark::DoNotOptimize(tab.engine->search({}, filters, zeltrix::CSTR(kTyped[letter]), 0, results));
        letter = (letter + 1) % std::size(kTyped);
    }
}
BENCHMARK(keystrokeSearchedOnTheMainThread)->Unit(benchmark::kMicrosecond);

// "Take 1" typed a letter at a time, until its page (1,000 files) is shown.
void nameTypedToItsPage(benchmark::State& state)
{
    BenchTab tab;
    for (auto _ : state) {
        tab.typeName("");
        for (const char* typed : kTyped)
            tab.typeName(typed);
        if (!tab.waitForAnswer())
            state.SkipWithError("the search did not answer");
    }
    if (tab.controller->searchResultCount() != kSets * 10)
        state.SkipWithError("the search found another number of files");
}
BENCHMARK(nameTypedToItsPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same letters each searched before the window goes on, the last one's page shown as the tab
// shows it: the synchronous form's work.
void nameTypedToItsPageSearchingEveryLetter(benchmark::State& state)
{
    BenchTab tab;
    loop::SearchFilters filters;
    for (auto _ : state) {
        for (std::size_t letter = 0; letter + 1 < std::size(kTyped); ++letter) {
            loop::OrganizedSearchResults results;
            benchmark::DoNotOptimize(tab.engine->search({}, filters, zeltrix::CSTR(kTyped[letter]), 0, results));
        }
        tab.typeName(kTyped[std::size(kTyped) - 1]);
        if (!tab.waitForAnswer())
            state.SkipWithError("the search did not answer");
    }
}
BENCHMARK(nameTypedToItsPageSearchingEveryLetter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
