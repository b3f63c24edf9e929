// The Computer tab opening a folder of 10,000 AIFF loop files (short ones: only their first bytes
// are read when listed; their tags are read when one is chosen), written by the benchmark into a
// private folder that also holds the user's settings while it runs.
//
// To first paint: the folder is chosen in the tab's path pop-up, which lists it afresh (every
// entry's kind judged by its first bytes, the names sorted), and the table paints its first rows
// into a picture, as the window's next paint does. The peers list the same folder: `ls -f`
// (unsorted names only) and `find -maxdepth 1 -type f` (kinds from the directory entries).
//
// Each benchmark first checks its listing, and the first checks every listing on a folder of 100 files: the
// table lists every file once, in order of name, each an AIFF file, and paints them; ls and find name every
// file. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include "BenchmarkMain.h"
#include "OutputCheck.h"
#include "PeerProcess.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTableView.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileBrowserWindow.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
// The folder the first benchmark checks every listing on.
constexpr int kCheckedFiles = 100;

class ListingCorpus {
public:
    // A folder of that many files, made once per run.
    static ListingCorpus& shared(int files = kFiles)
    {
        static std::map<int, std::unique_ptr<ListingCorpus>> corpora;
        std::unique_ptr<ListingCorpus>& corpus = corpora[files];
        if (!corpus)
            corpus.reset(new ListingCorpus(files));
        return *corpus;
    }
    ~ListingCorpus() { fs::remove_all(m_folder); }
    const fs::path& loops() const { return m_loops; }
    int files() const { return m_files; }
    static std::string nameOf(int file)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Take %05d.aif", file);
        return name;
    }

private:
    explicit ListingCorpus(int files)
        : m_files(files)
    {
        std::string pattern = (fs::temp_directory_path() / "directory-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        m_loops = m_folder / "Loops";
        // The first folder made holds the user's settings while the program runs.
        static bool s_settingsHeld = false;
        if (!s_settingsHeld) {
            ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_folder / "settings").c_str(), 1);
            s_settingsHeld = true;
        }
        searchtest::LoopTags tags;
        tags.seconds = 0.1;
        const fs::path first = m_loops / nameOf(0);
        searchtest::writeLoop(first, tags);
        for (int file = 1; file < files; ++file)
            fs::copy_file(first, m_loops / nameOf(file));
    }

    int m_files;
    fs::path m_folder;
    fs::path m_loops;
};

// Whether the browser was made: main lets it go with its window before the application goes.
bool g_browserMade = false;

// The browser's window with its Computer tab, shown.
struct ComputerTab {
    ComputerTab()
        : browser((g_browserMade = true, *FileBrowser::sharedFileBrowser()))
        , window(dynamic_cast<FileBrowserWindow&>(*browser.view()))
        , directory(*browser.directoryController())
        , table(*window.directoryTables().table(DirectoryControllerView::kComputer))
    {
        window.window()->resize(460, 700);
        window.showWindow();
        QApplication::processEvents();
        picture = QImage(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // The folder chosen in the path pop-up, listed afresh, and the table's first rows painted.
    void list(const fs::path& folder)
    {
        directory.changePath(DirectoryControllerView::kComputer, folder.string());
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        table.viewport()->render(&painter);
        painter.end();
    }

    FileBrowser& browser;
    FileBrowserWindow& window;
    DirectoryController& directory;
    DirectoryTableView& table;
    QImage picture;
};

// What is wrong with the tab's listing of the corpus: it must list every file once, by name, each judged an
// AIFF file, and paint its rows.
std::string tabFault(const ComputerTab& tab, const ListingCorpus& corpus)
{
    const int rows = tab.directory.numberOfRows(DirectoryControllerView::kComputer);
    if (rows != corpus.files())
        return "the tab lists " + std::to_string(rows) + " rows of " + std::to_string(corpus.files()) + " files";
    for (int row = 0; row < rows; ++row) {
        FileNode* node = tab.directory.itemAtRowInTable(row, DirectoryControllerView::kComputer);
        if (!node || node->name() != ListingCorpus::nameOf(row))
            return "row " + std::to_string(row) + " is " + (node ? node->name() : std::string("empty")) + ", not "
                + ListingCorpus::nameOf(row);
        if (node->nodeType() != FileNode::kAIFFFile)
            return node->name() + " is not listed as an AIFF file";
    }
    const QImage& picture = tab.picture;
    const QRgb corner = picture.pixel(0, 0);
    bool painted = false;
    for (int y = 0; y < picture.height() && !painted; ++y)
        for (int x = 0; x < picture.width() && !painted; ++x)
            painted = picture.pixel(x, y) != corner;
    return painted ? std::string() : "the table painted nothing";
}

// What is wrong with a peer's listing: the names it printed must be the folder's files, each once, and
// besides them only `others`.
std::string peerFault(const std::vector<std::string>& words, const ListingCorpus& corpus,
    const std::vector<std::string>& others, bool fullPaths)
{
    std::string printed;
    if (!benchsupport::timePeer(words, printed))
        return words[0] + " could not run";
    std::vector<std::string> names;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        names.push_back(fullPaths ? fs::path(line).filename().string() : line);
    std::vector<std::string> expected = others;
    for (int file = 0; file < corpus.files(); ++file)
        expected.push_back(ListingCorpus::nameOf(file));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    if (names == expected)
        return {};
    return words[0] + " printed " + std::to_string(names.size()) + " names where the folder holds "
        + std::to_string(expected.size());
}

std::vector<std::string> lsWords(const ListingCorpus& corpus) { return { "ls", "-f", corpus.loops().string() }; }
std::vector<std::string> findWords(const ListingCorpus& corpus)
{
    return { "find", corpus.loops().string(), "-maxdepth", "1", "-type", "f" };
}
std::string lsFault(const ListingCorpus& corpus) { return peerFault(lsWords(corpus), corpus, { ".", ".." }, false); }
std::string findFault(const ListingCorpus& corpus) { return peerFault(findWords(corpus), corpus, {}, true); }

// Every listing checked on a small folder.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    const ListingCorpus& corpus = ListingCorpus::shared(kCheckedFiles);
    ComputerTab tab;
    for (auto _ : state) {
        tab.list(corpus.loops());
        benchsupport::requireOutput(tabFault(tab, corpus), "BM_FolderOfTenThousandFilesToFirstPaint");
        tab.directory.computerComputerButtonClicked();
        benchsupport::requireOutput(lsFault(corpus), "BM_PeerLsUnsorted");
        benchsupport::requireOutput(findFault(corpus), "BM_PeerFindFiles");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FolderOfTenThousandFilesToFirstPaint(benchmark::State& state)
{
    const ListingCorpus& corpus = ListingCorpus::shared();
    ComputerTab tab;
    for (auto _ : state) {
        // Each time a new node, read from the disk.
        tab.list(corpus.loops());
        benchmark::DoNotOptimize(tab.picture.bits());
        state.PauseTiming();
        benchsupport::requireOutput(tabFault(tab, corpus), "BM_FolderOfTenThousandFilesToFirstPaint");
        tab.directory.computerComputerButtonClicked();
        state.ResumeTiming();
    }
    state.counters["rows"] = corpus.files();
}
BENCHMARK(BM_FolderOfTenThousandFilesToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerLsUnsorted(benchmark::State& state)
{
    const ListingCorpus& corpus = ListingCorpus::shared();
    benchsupport::requireOutput(lsFault(corpus), "BM_PeerLsUnsorted");
    for (auto _ : state) {
        const std::optional<benchsupport::PeerTimes> times = benchsupport::timePeer(lsWords(corpus));
        if (!times) {
            state.SkipWithError("ls could not run");
            return;
        }
        state.SetIterationTime(times->wall);
    }
}
BENCHMARK(BM_PeerLsUnsorted)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PeerFindFiles(benchmark::State& state)
{
    const ListingCorpus& corpus = ListingCorpus::shared();
    benchsupport::requireOutput(findFault(corpus), "BM_PeerFindFiles");
    for (auto _ : state) {
        const std::optional<benchsupport::PeerTimes> times = benchsupport::timePeer(findWords(corpus));
        if (!times) {
            state.SkipWithError("find could not run");
            return;
        }
        state.SetIterationTime(times->wall);
    }
}
BENCHMARK(BM_PeerFindFiles)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "tessaryn-benchmark";
    char* qtArgv[] = { name, nullptr };
    // Made here and gone before the process's exit handlers run: an application left to them is
    // destroyed after parts of the toolkit it still needs, and crashes the program on its way out.
    QApplication application(qtArgc, qtArgv);
    const int status = benchsupport::runBenchmarks(argc, argv);
    if (g_browserMade) {
        FileBrowser::sharedFileBrowser()->applicationWillTerminate();
        QApplication::processEvents();
    }
    return status;
}
