// The tagging application headless (Qt's offscreen platform, the device without sound):
// the time from start to the ready application (MIDI opened, MiddleMan and Configuration made,
// hardware checked, menus built, the untitled document's window shown), in this process, whose
// libraries are loaded and whose Qt application is made already (so without process start,
// library loading and Qt's start), and in a fresh process with all of those (this program
// started again to do only that); and opening 1,000
// tagged loop files into taggers, as selecting them all in the file list does; and opening a
// folder of 2,000 loop files in the window to a filled list, with its files selected and
// compared, noting the longest time the main thread was away from its event loop meanwhile;
// and binding 2,000 newly selected files once the walk has read them.
//
// Long work in the window, on a folder of tagged loops (each with tags of its own) that the
// benchmark writes: listing the folder until its files are listed, selected and compared, beside
// reading the same files' tags into tag models in a plain loop without the window; saving an edit
// of many files; and undoing an edit of many files; and listing a folder of untagged loops, whose
// beats and transients are found in the background; and showing 5,000 loops in turn, with the
// peak memory and descriptors that takes. Each notes the longest time the main thread
// was away from its event loop (longest_stall_ms) and the processor time of the whole process
// (process_cpu_ms, every thread). Run pinned to one core (taskset) to see the one-core figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <sys/resource.h>
#include <sys/times.h>

#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTApplicationInfo.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTMainController.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Foundation/UndoManager.h"
#include "OffscreenBenchmarkMain.h"
#include "OutputCheck.h"
#include "PeerProcess.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"
#include "UI/Documents/DocumentController.h"
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Made by main and gone before main returns: Qt's own statics go before a static application
// object would.
ui::Application* g_application = nullptr;

ui::Application& application() { return *g_application; }

void closeAllDocuments()
{
    const auto documents = ui::DocumentController::shared().documents();
    for (const auto& document : documents)
        document->close();
    QCoreApplication::processEvents();
}

void StartToReadyApplication(benchmark::State& state)
{
    application();
    for (auto _ : state) {
        auto controller = std::make_unique<ZTMainController>();
        ui::Application::setDelegate(controller.get());
        if (!controller->awakeFromNib()) {
            state.SkipWithError("the hardware check refused the device without sound");
            break;
        }
        ui::DocumentController::shared().openUntitledDocumentOfType(ZTApplicationInfo::kDocumentType, true);
        QCoreApplication::processEvents();
        state.PauseTiming();
        closeAllDocuments();
        ui::Application::setDelegate(nullptr);
        controller.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToReadyApplication)->Unit(benchmark::kMillisecond)->Iterations(10);

// This program started again with kReadyOnce: from its start to the ready application. Time: wall seconds;
// `cpu_ms` the process's processor time until then.
constexpr const char* kReadyOnce = "--start-to-ready-once";

void StartToReadyInAFreshProcess(benchmark::State& state)
{
    double cpu = 0.0;
    for (auto _ : state) {
        std::string printed;
        const auto times = benchsupport::timePeer({ "/proc/self/exe", kReadyOnce }, printed);
        long long readyNs = 0;
        double processCpu = 0.0;
        if (!times || std::sscanf(printed.c_str(), "ready_ns=%lld cpu_s=%lf", &readyNs, &processCpu) != 2) {
            state.SkipWithError("the program did not get ready");
            return;
        }
        state.SetIterationTime(double(readyNs - times->startNs) * 1e-9);
        cpu += processCpu;
    }
    state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
}
BENCHMARK(StartToReadyInAFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The fresh process's part: the application made, started and shown once, the moment and the processor time
// printed.
int startToReadyOnce()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    int qtArgc = 1;
    char name[] = "application-benchmark";
    char* qtArgv[] = { name, nullptr };
    ui::Application application(qtArgc, qtArgv);
    auto controller = std::make_unique<ZTMainController>();
    ui::Application::setDelegate(controller.get());
    if (!controller->awakeFromNib())
        return 1;
    ui::DocumentController::shared().openUntitledDocumentOfType(ZTApplicationInfo::kDocumentType, true);
    QCoreApplication::processEvents();
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("ready_ns=%lld cpu_s=%.6f\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
        double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 + double(usage.ru_stime.tv_sec)
            + double(usage.ru_stime.tv_usec) * 1e-6);
    std::fflush(stdout);
    closeAllDocuments();
    ui::Application::setDelegate(nullptr);
    return 0;
}

void OpenLoopFilesIntoTaggers(benchmark::State& state)
{
    application();
    ZTMainController::initialize();
    rlimit limit { 10240, 10240 };
    setrlimit(RLIMIT_NOFILE, &limit);
    static testsupport::TemporaryDirectory folder;
    const int count = static_cast<int>(state.range(0));
    static std::vector<std::filesystem::path> paths;
    if (paths.size() < static_cast<std::size_t>(count)) {
        tagtest::Tags tags;
        tags.information = { "Loop", "Author", "(c)", "comment" };
        tags.key = 52;
        tags.genre = "Rock/Blues";
        tags.descriptors = { "Dry", "Dark" };
        tags.transients = { { 0, 0 }, { 11025, 0 }, { 22050, 0 } };
        for (int i = static_cast<int>(paths.size()); i < count; ++i) {
            paths.push_back(folder / ("loop " + std::to_string(i) + ".aif"));
            tagtest::writeAIFF(paths.back(), tags);
        }
    }
    for (auto _ : state) {
        auto document = foundation::make<ZTDocument>();
        for (int i = 0; i < count; ++i)
            ZTTaggerSettings::initWithDocument(
                document.get(), tagtest::load(paths[static_cast<std::size_t>(i)]).get(), paths[i].string());
        benchmark::DoNotOptimize(document->allTaggers().size());
        state.PauseTiming();
        document = nullptr;
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(OpenLoopFilesIntoTaggers)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A folder of that many copies of one tagged loop file, made once per run.
std::filesystem::path loopFolder(int count)
{
    application();
    ZTMainController::initialize();
    rlimit limit { 10240, 10240 };
    setrlimit(RLIMIT_NOFILE, &limit);
    static testsupport::TemporaryDirectory folder;
    const auto loops = folder / ("Loops " + std::to_string(count));
    if (!std::filesystem::exists(loops)) {
        std::filesystem::create_directories(loops);
        tagtest::Tags tags;
        tags.information = { "Loop", "Author", "(c)", "comment" };
        tags.key = 52;
        tags.descriptors = { "Dry", "Dark" };
        const auto first = loops / "loop 0.aif";
        tagtest::writeAIFF(first, tags);
        for (int i = 1; i < count; ++i)
            std::filesystem::copy_file(first, loops / ("loop " + std::to_string(i) + ".aif"));
    }
    return loops;
}

// The tagging window of a new document, closed with everything it read.
struct TaggingWindow {
    TaggingWindow()
    {
        ZTUIController::install();
        document = foundation::make<ZTDocument>();
        document->makeWindowControllers();
        auto* controller = dynamic_cast<ZTUIController*>(document->controller());
        controller->window();
        list = controller->fileList();
    }
    ~TaggingWindow()
    {
        document->close();
        ZTDocument::setWindowControllerFactory({});
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
    }
    foundation::Ref<ZTDocument> document;
    ZTFileList* list = nullptr;
};

void OpenFolderIntoTheFileList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = loopFolder(count);
    TaggingWindow tagging;
    ZTDocument* document = tagging.document.get();
    ZTFileList* list = tagging.list;
    double longestStall = 0.0;
    for (auto _ : state) {
        // A timer that should fire every turn of the event loop measures how long the main
        // thread stays away from it.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        turns.start(0);
        list->addFiles({ loops.string() });
        while (list->isLoadingFiles())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        turns.stop();
        if (static_cast<int>(list->files().size()) != count
            || document->currentTaggers().size() != std::size_t(count)) {
            state.SkipWithError("the list was not filled");
            break;
        }
        state.PauseTiming();
        list->setIsLoadingFiles(true);
        while (!list->files().empty())
            list->removeFileAtIndex(static_cast<int>(list->files().size()) - 1, false);
        list->setIsLoadingFiles(false);
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(OpenFolderIntoTheFileList)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Selecting files that have no tag model yet, once the folder walk has read them: the main
// thread makes a tagger for each and compares them all, with the window up.
void BindNewlySelectedFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = loopFolder(count);
    TaggingWindow tagging;
    ZTDocument* document = tagging.document.get();
    ZTFileList* list = tagging.list;
    list->addFiles({ loops.string() });
    list->finishAddingFiles();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& entry : list->files())
            document->removeTaggerForFileAtPath(entry.path);
        QCoreApplication::processEvents();
        // As the walk leaves them: read, and waiting in the media manager.
        for (const auto& entry : list->files())
            MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(entry.path), true);
        state.ResumeTiming();
        list->selectionDidChange();
        if (document->currentTaggers().size() != std::size_t(count)) {
            state.SkipWithError("the selection was not bound");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BindNewlySelectedFiles)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Long work in the window ----

// This process's processor time so far, every thread, in milliseconds.
double processCpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-3;
}

// A folder of that many quarter-second tagged loops, each with an author, comment, key and
// descriptors of its own, made once per run.
std::filesystem::path taggedLoopFolder(int count)
{
    application();
    ZTMainController::initialize();
    rlimit limit { 10240, 10240 };
    setrlimit(RLIMIT_NOFILE, &limit);
    static testsupport::TemporaryDirectory folder;
    const auto loops = folder / ("Tagged " + std::to_string(count));
    if (!std::filesystem::exists(loops)) {
        std::filesystem::create_directories(loops);
        std::vector<std::int16_t> samples = tagtest::clicks();
        samples.resize(11025);
        static const char* const kWords[] = { "Dry", "Processed", "Dark", "Cheerful", "Clean", "Distorted" };
        for (int i = 0; i < count; ++i) {
            tagtest::Tags tags;
            tags.information = { "Loop " + std::to_string(i), "Author " + std::to_string(i % 37), "(c) 2026",
                "take " + std::to_string(i) };
            tags.key = std::int16_t(48 + i % 12);
            tags.genre = i % 2 ? "Funk" : "Rock/Blues";
            tags.category = "Drums";
            tags.instrument = "Kick";
            tags.descriptors = { kWords[i % 6], kWords[(i / 6) % 6] };
            tags.transients = { { 0, 0 }, { 2756, 0 }, { 5512, 0 }, { 8268, 0 } };
            tags.samples = samples;
            tagtest::writeAIFF(loops / ("Loop " + std::to_string(i) + ".aif"), tags);
        }
    }
    return loops;
}

// A timer due every 5 ms: the longest gap between two firings is the longest time the main thread
// was away from its events (give or take the period). A timer due at every turn would keep an idle
// loop busy and take the processor from the work measured.
struct StallWatch {
    StallWatch()
    {
        sinceTurn.start();
        QObject::connect(&turns, &QTimer::timeout, [this] {
            longest = std::max(longest, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        turns.setTimerType(Qt::PreciseTimer);
        turns.start(5);
    }
    QElapsedTimer sinceTurn;
    QTimer turns;
    double longest = 0.0;
};

void listAndSelect(ZTFileList* list, const std::filesystem::path& loops)
{
    list->addFiles({ loops.string() });
    while (list->isLoadingFiles())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// The floor of listing: each file of the folder read into a tag model, in a plain loop.
void ReadTheSameTagsInALoop(benchmark::State& state)
{
    const std::filesystem::path loops = taggedLoopFolder(static_cast<int>(state.range(0)));
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(loops))
        paths.push_back(entry.path());
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        auto document = foundation::make<ZTDocument>();
        for (const auto& path : paths)
            ZTTaggerSettings::initWithDocument(document.get(), tagtest::load(path).get(), path.string());
        benchmark::DoNotOptimize(document->allTaggers().size());
        cpu += processCpuMilliseconds() - before;
        state.PauseTiming();
        document = nullptr;
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadTheSameTagsInALoop)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window lists the folder: walked and read, listed, every file selected and compared.
void ListAFolderOfTaggedLoops(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = taggedLoopFolder(count);
    TaggingWindow tagging;
    ZTDocument* document = tagging.document.get();
    ZTFileList* list = tagging.list;
    double longestStall = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        StallWatch watch;
        listAndSelect(list, loops);
        longestStall = std::max(longestStall, watch.longest);
        cpu += processCpuMilliseconds() - before;
        if (static_cast<int>(list->files().size()) != count
            || document->currentTaggers().size() != std::size_t(count)) {
            state.SkipWithError("the list was not filled");
            break;
        }
        state.PauseTiming();
        list->removeSelectedFiles();
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListAFolderOfTaggedLoops)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A folder of that many quarter-second untagged mono WAV loops (clicks on the sixteenths), made
// once per run.
std::filesystem::path untaggedLoopFolder(int count)
{
    taggedLoopFolder(0);
    static testsupport::TemporaryDirectory folder;
    const auto loops = folder / ("Untagged " + std::to_string(count));
    if (!std::filesystem::exists(loops)) {
        std::filesystem::create_directories(loops);
        std::vector<std::int16_t> samples = tagtest::clicks();
        samples.resize(11025);
        auto le32 = [](std::uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; };
        auto le16 = [](std::uint16_t v) { return std::string { char(v), char(v >> 8) }; };
        const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
        std::string wav = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(44100)
            + le32(88200) + le16(2) + le16(16) + "data" + le32(bytes);
        for (std::int16_t sample : samples)
            wav += le16(std::uint16_t(sample));
        for (int i = 0; i < count; ++i) {
            std::FILE* file = std::fopen((loops / ("Beat " + std::to_string(i) + ".wav")).c_str(), "wb");
            std::fwrite(wav.data(), 1, wav.size(), file);
            std::fclose(file);
        }
    }
    return loops;
}

// The window lists a folder of untagged loops: walked and read, listed, every file selected and
// compared (the time, and process_cpu_ms of every thread meanwhile), their beats and transients
// found in the background afterwards (detection_ms, until the last is found), the main thread
// answering its events throughout (longest_stall_ms covers both). load_1min is the machine's load
// when it ended. Run pinned to one core: the background work then shares it with the window. A
// list that misses files, or files left without beats or transients, end the program.
void ListAFolderOfUntaggedLoops(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = untaggedLoopFolder(count);
    TaggingWindow tagging;
    ZTDocument* document = tagging.document.get();
    ZTFileList* list = tagging.list;
    auto* controller = dynamic_cast<ZTUIController*>(document->controller());
    double longestStall = 0.0;
    double detection = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        StallWatch watch;
        listAndSelect(list, loops);
        cpu += processCpuMilliseconds() - before;
        state.PauseTiming();
        const std::size_t listed = list->files().size();
        const std::size_t selected = document->currentTaggers().size();
        if (listed != std::size_t(count) || selected != std::size_t(count))
            benchsupport::requireOutput(std::to_string(listed) + " files listed and " + std::to_string(selected)
                    + " selected of " + std::to_string(count),
                "ListAFolderOfUntaggedLoops");
        QElapsedTimer found;
        found.start();
        while (controller->presenter().pendingDetections() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        detection += double(found.nsecsElapsed()) / 1e6;
        longestStall = std::max(longestStall, watch.longest);
        std::size_t unfound = 0;
        for (ZTTaggerSettings* tagger : document->currentTaggers())
            unfound += tagger->isDetectionPending() || tagger->numberOfBeats() <= 0 || tagger->transients().empty();
        if (unfound > 0)
            benchsupport::requireOutput(
                std::to_string(unfound) + " files without beats or transients", "ListAFolderOfUntaggedLoops");
        list->removeSelectedFiles();
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    double load[1] = {};
    getloadavg(load, 1);
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["detection_ms"] = detection / double(state.iterations());
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.counters["load_1min"] = load[0];
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListAFolderOfUntaggedLoops)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A long session: every loop of a listed folder of tagged loops shown in turn, as the arrow keys
// walk the list, each bound to the preview. Notes the peak resident memory of the process
// (peak_rss_mb, which includes listing the folder) and the most descriptors open at once
// (peak_descriptors); both stay flat however many loops are shown.
void ShowEveryLoopInTurn(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = taggedLoopFolder(count);
    TaggingWindow tagging;
    ZTFileList* list = tagging.list;
    listAndSelect(list, loops);
    std::size_t peakDescriptors = openDescriptors();
    int notShown = 0;
    for (auto _ : state) {
        for (int row = 0; row < count; ++row) {
            list->updateRowSelection({ row });
            list->selectionDidChange();
            // Each loop is the one shown once its row is selected.
            const std::vector<ZTTaggerSettings*> shown = tagging.document->currentTaggers();
            notShown += shown.size() != 1 || shown.front()->fileLocation() != list->files()[std::size_t(row)].path;
            if (row % 16 == 0) {
                QCoreApplication::processEvents();
                peakDescriptors = std::max(peakDescriptors, openDescriptors());
            }
        }
        QCoreApplication::processEvents();
    }
    benchsupport::requireOutput(
        notShown == 0 ? std::string() : std::to_string(notShown) + " selected loops were not the one shown",
        "ShowEveryLoopInTurn");
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["peak_descriptors"] = double(peakDescriptors);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ShowEveryLoopInTurn)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An author set on every file of a listed folder is saved (each file written whole and put in
// its place), then set again for the next round.
void SaveAnEditOfManyFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = taggedLoopFolder(count);
    TaggingWindow tagging;
    auto* controller = dynamic_cast<ZTUIController*>(tagging.document->controller());
    listAndSelect(tagging.list, loops);
    controller->changeBatchAll(1);
    double longestStall = 0.0;
    double cpu = 0.0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controller->changeAuthor("Saved " + std::to_string(++round));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const double before = processCpuMilliseconds();
        StallWatch watch;
        const bool saved = controller->saveChanges();
        QCoreApplication::processEvents();
        longestStall = std::max(longestStall, watch.longest);
        cpu += processCpuMilliseconds() - before;
        if (!saved || controller->isEditing()) {
            state.SkipWithError("the files were not saved");
            break;
        }
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SaveAnEditOfManyFiles)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Undo of an author set on every file of a listed folder; redone (untimed) for the next round.
void UndoAnEditOfManyFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path loops = taggedLoopFolder(count);
    TaggingWindow tagging;
    auto* controller = dynamic_cast<ZTUIController*>(tagging.document->controller());
    foundation::UndoManager* undo = controller->undoManager();
    listAndSelect(tagging.list, loops);
    controller->changeBatchAll(1);
    controller->changeAuthor("Everyone");
    QCoreApplication::processEvents();
    double longestStall = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        StallWatch watch;
        undo->undo();
        QCoreApplication::processEvents();
        longestStall = std::max(longestStall, watch.longest);
        cpu += processCpuMilliseconds() - before;
        if (tagging.document->currentTaggers().back()->author() == "Everyone") {
            state.SkipWithError("the undo did not reach every file");
            break;
        }
        state.PauseTiming();
        undo->redo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(UndoAnEditOfManyFiles)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kReadyOnce) == 0)
        return startToReadyOnce();
    return benchsupport::runBenchmarksOffscreen(argc, argv, "application-benchmark", &g_application);
}
