// The Computer tab opening a folder of 10,000 AIFF loop files (short ones: only their first bytes
// are read when listed; their tags are read when one is chosen), written by the benchmark into a
// private folder that also holds the user's settings while it runs.
//
// To first paint: the folder is chosen in the tab's path pop-up, which lists it afresh (every
// entry's kind judged by its first bytes, the names sorted), and the table paints its first rows
// into a picture, as the window's next paint does. The peers list the same folder: `ls -f`
// (unsorted names only) and `find -maxdepth 1 -type f` (kinds from the directory entries).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include "PeerProcess.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/DirectoryTableView.h"
#include "Verdanel/Files/DirectoryTables.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileBrowserWindow.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

class ListingCorpus {
public:
    static ListingCorpus& shared()
    {
        static ListingCorpus corpus;
        return corpus;
    }
    ~ListingCorpus() { fs::remove_all(m_folder); }
    const fs::path& loops() const { return m_loops; }

private:
    ListingCorpus()
    {
        std::string pattern = (fs::temp_directory_path() / "directory-bench-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
        m_loops = m_folder / "Loops";
        ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder / "settings").c_str(), 1);
        searchtest::LoopTags tags;
        tags.seconds = 0.1;
        const fs::path first = m_loops / "Take 00000.aif";
        searchtest::writeLoop(first, tags);
        for (int file = 1; file < kFiles; ++file) {
            char name[32];
            std::snprintf(name, sizeof name, "Take %05d.aif", file);
            fs::copy_file(first, m_loops / name);
        }
    }

    fs::path m_folder;
    fs::path m_loops;
};

void BM_FolderOfTenThousandFilesToFirstPaint(benchmark::State& state)
{
    const fs::path& loops = ListingCorpus::shared().loops();
    FileBrowser& browser = *FileBrowser::sharedFileBrowser();
    auto& window = dynamic_cast<FileBrowserWindow&>(*browser.view());
    window.window()->resize(460, 700);
    window.showWindow();
    QApplication::processEvents();
    DirectoryController& directory = *browser.directoryController();
    DirectoryTableView& table = *window.directoryTables().table(DirectoryControllerView::kComputer);
    QImage picture(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int rows = 0;
    for (auto _ : state) {
        // Each time a new node, read from the disk.
        directory.changePath(DirectoryControllerView::kComputer, loops.string());
        QPainter painter(&picture);
        table.viewport()->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(picture.bits());
        state.PauseTiming();
        rows = directory.numberOfRows(DirectoryControllerView::kComputer);
        directory.computerComputerButtonClicked();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    // The browser goes with its window before the application does.
    browser.applicationWillTerminate();
    QApplication::processEvents();
}
BENCHMARK(BM_FolderOfTenThousandFilesToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerLsUnsorted(benchmark::State& state)
{
    const fs::path& loops = ListingCorpus::shared().loops();
    for (auto _ : state) {
        const std::optional<benchsupport::PeerTimes> times = benchsupport::timePeer({ "ls", "-f", loops.string() });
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
    const fs::path& loops = ListingCorpus::shared().loops();
    for (auto _ : state) {
        const std::optional<benchsupport::PeerTimes> times
            = benchsupport::timePeer({ "find", loops.string(), "-maxdepth", "1", "-type", "f" });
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
