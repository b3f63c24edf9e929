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
//
// Each benchmark checks its work, and the first checks all of it on folders of a few files: the application
// ready with its window, in this process and in a fresh one; every file listed, selected and given a tag
// model with its own tags (or, untagged, the beats and transients found); each loop shown when its row is
// selected; an edit saved into every file (read back: the new author, the other tags and the samples as
// they were); an undo reaching every file. It also lists 500 and 4,000 untagged loops and checks that the
// listing grows in step with the folder, by the main thread's processor time a loop, and stays within its
// goal. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
#include "SavedFileCheck.h"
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

// What is wrong with the application once it should be ready: one untitled tagging document, its window made.
std::string readyFault()
{
    const auto documents = ui::DocumentController::shared().documents();
    if (documents.size() != 1)
        return std::to_string(documents.size()) + " documents open, not the untitled one";
    const auto* document = dynamic_cast<const ZTDocument*>(documents.front().get());
    if (!document || !document->controller())
        return "the untitled document is not a tagging document with its window";
    return {};
}

// The files each benchmark's work is checked on first.
constexpr int kCheckedFiles = 24;

void OutputsAreTheWorkMeasured(benchmark::State& state);
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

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
        benchsupport::requireOutput(readyFault(), "StartToReadyApplication");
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

// One start of the program to the ready application: when it printed the moment and processor time it was
// ready, and that it found nothing wrong with it (readyFault), what it printed; otherwise an empty one.
struct FreshStart {
    std::optional<benchsupport::PeerTimes> times;
    long long readyNs = 0;
    double cpu = 0.0;
    std::string fault;
};

FreshStart startFresh()
{
    FreshStart start;
    std::string printed;
    start.times = benchsupport::timePeer({ "/proc/self/exe", kReadyOnce }, printed);
    const std::size_t faultAt = printed.find("fault=");
    if (!start.times || std::sscanf(printed.c_str(), "ready_ns=%lld cpu_s=%lf", &start.readyNs, &start.cpu) != 2
        || faultAt == std::string::npos)
        start.fault = "the program did not get ready";
    else
        start.fault = printed.substr(faultAt + 6, printed.find('\n', faultAt) - faultAt - 6);
    return start;
}

void StartToReadyInAFreshProcess(benchmark::State& state)
{
    double cpu = 0.0;
    for (auto _ : state) {
        const FreshStart start = startFresh();
        benchsupport::requireOutput(start.fault, "StartToReadyInAFreshProcess");
        const auto& times = start.times;
        const long long readyNs = start.readyNs;
        const double processCpu = start.cpu;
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
    std::printf("ready_ns=%lld cpu_s=%.6f\nfault=%s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
        double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 + double(usage.ru_stime.tv_sec)
            + double(usage.ru_stime.tv_usec) * 1e-6,
        readyFault().c_str());
    std::fflush(stdout);
    closeAllDocuments();
    ui::Application::setDelegate(nullptr);
    return 0;
}

// What is wrong with the tag models of `count` loop files that all carry the same tags (an author "Author",
// the genre, and `transients` transients when given): one for each file, each with those tags.
std::string sameTagsFault(const std::vector<ZTTaggerSettings*>& taggers, int count, const std::string& genre,
    std::optional<std::size_t> transients)
{
    std::set<std::string> files;
    for (const ZTTaggerSettings* tagger : taggers) {
        files.insert(tagger->fileLocation());
        if (tagger->author() != "Author" || tagger->genre() != genre
            || (transients && tagger->transients().size() != *transients))
            return tagger->fileLocation() + " was read with the tags of another file";
    }
    if (taggers.size() != std::size_t(count) || files.size() != std::size_t(count))
        return std::to_string(taggers.size()) + " tag models of " + std::to_string(files.size()) + " files, not "
            + std::to_string(count);
    return {};
}

// The first `count` of the tagged loop files opened one by one, made as they are first asked for.
std::vector<std::filesystem::path> openedLoopFiles(int count)
{
    application();
    ZTMainController::initialize();
    rlimit limit { 10240, 10240 };
    setrlimit(RLIMIT_NOFILE, &limit);
    static testsupport::TemporaryDirectory folder;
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
    return { paths.begin(), paths.begin() + count };
}

// The document gone, with the media it read.
void letGo(foundation::Ref<ZTDocument>& document)
{
    document = nullptr;
    MediaManager::sharedMediaManager()->removeAllSources();
    QCoreApplication::processEvents();
}

// The files read into tag models of a new document.
foundation::Ref<ZTDocument> openIntoTaggers(const std::vector<std::filesystem::path>& paths)
{
    auto document = foundation::make<ZTDocument>();
    for (const auto& path : paths)
        ZTTaggerSettings::initWithDocument(document.get(), tagtest::load(path).get(), path.string());
    return document;
}

void OpenLoopFilesIntoTaggers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::filesystem::path> paths = openedLoopFiles(count);
    for (auto _ : state) {
        auto document = openIntoTaggers(paths);
        benchmark::DoNotOptimize(document->allTaggers().size());
        state.PauseTiming();
        benchsupport::requireOutput(
            sameTagsFault(document->allTaggers(), count, "Rock/Blues", 3), "OpenLoopFilesIntoTaggers");
        letGo(document);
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

// The folder listed: walked and read, listed, every file selected and compared.
void listAndSelect(ZTFileList* list, const std::filesystem::path& loops)
{
    list->addFiles({ loops.string() });
    while (list->isLoadingFiles())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Every file taken off the list again, and the media read let go.
void emptyTheList(ZTFileList* list)
{
    list->setIsLoadingFiles(true);
    while (!list->files().empty())
        list->removeFileAtIndex(static_cast<int>(list->files().size()) - 1, false);
    list->setIsLoadingFiles(false);
    MediaManager::sharedMediaManager()->removeAllSources();
    QCoreApplication::processEvents();
}

// The listed files' tag models gone, the files read again and waiting in the media manager, as the walk
// leaves newly found files for the selection to bind.
void forgetTheTagModels(ZTDocument* document, ZTFileList* list)
{
    for (const auto& entry : list->files())
        document->removeTaggerForFileAtPath(entry.path);
    QCoreApplication::processEvents();
    for (const auto& entry : list->files())
        MediaManager::sharedMediaManager()->loadWithURLCreateIfEmpty(loop::fileURLOfPath(entry.path), true);
}

// The files listed, each once.
std::size_t listed(const ZTFileList& list)
{
    std::set<std::string> files;
    for (const auto& entry : list.files())
        files.insert(entry.path);
    return files.size() == list.files().size() ? files.size() : 0;
}

// What is wrong with a folder of `count` loops of the same tags listed and selected: every file listed once,
// and each selected file given a tag model with those tags.
std::string listedFault(const ZTFileList& list, const ZTDocument& document, int count, const std::string& genre = {},
    std::optional<std::size_t> transients = std::nullopt)
{
    if (listed(list) != std::size_t(count))
        return std::to_string(list.files().size()) + " rows list " + std::to_string(listed(list)) + " files of "
            + std::to_string(count);
    return sameTagsFault(document.currentTaggers(), count, genre, transients);
}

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
        listAndSelect(list, loops);
        turns.stop();
        state.PauseTiming();
        benchsupport::requireOutput(listedFault(*list, *document, count), "OpenFolderIntoTheFileList");
        emptyTheList(list);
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
        forgetTheTagModels(document, list);
        state.ResumeTiming();
        list->selectionDidChange();
        state.PauseTiming();
        benchsupport::requireOutput(listedFault(*list, *document, count), "BindNewlySelectedFiles");
        state.ResumeTiming();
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

std::vector<std::filesystem::path> filesOf(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        paths.push_back(entry.path());
    return paths;
}

// The number of a loop of a folder made here, from its name ("Loop 12.aif": 12).
int loopNumber(const std::string& path)
{
    const std::string stem = std::filesystem::path(path).stem().string();
    return std::atoi(stem.c_str() + stem.rfind(' ') + 1);
}

// What is wrong with the tag models of a folder of `count` tagged loops of their own (taggedLoopFolder): one
// for each file, each with the file's own author and genre.
std::string ownTagsFault(const std::vector<ZTTaggerSettings*>& taggers, int count)
{
    std::set<std::string> files;
    for (const ZTTaggerSettings* tagger : taggers) {
        files.insert(tagger->fileLocation());
        const int i = loopNumber(tagger->fileLocation());
        const std::string expected = "Author " + std::to_string(i % 37);
        if (tagger->author() != expected || tagger->genre() != (i % 2 ? "Funk" : "Rock/Blues"))
            return tagger->fileLocation() + " has the author \"" + tagger->author() + "\" and the genre \""
                + tagger->genre() + "\", not \"" + expected + "\" and its own";
    }
    if (taggers.size() != std::size_t(count) || files.size() != std::size_t(count))
        return std::to_string(taggers.size()) + " tag models of " + std::to_string(files.size()) + " files, not "
            + std::to_string(count);
    return {};
}

// The author of each selected file, by its path.
std::map<std::string, std::string> authorsOf(const ZTDocument& document)
{
    std::map<std::string, std::string> authors;
    for (const ZTTaggerSettings* tagger : document.currentTaggers())
        authors[tagger->fileLocation()] = tagger->author();
    return authors;
}

// The same files, every one with that author.
std::map<std::string, std::string> everyone(std::map<std::string, std::string> authors, const std::string& author)
{
    for (auto& [file, each] : authors)
        each = author;
    return authors;
}

// What is wrong with the selected files' authors: they must be those given, file for file.
std::string authorsFault(const ZTDocument& document, const std::map<std::string, std::string>& expected)
{
    const std::map<std::string, std::string> authors = authorsOf(document);
    if (authors.size() != expected.size())
        return std::to_string(authors.size()) + " files selected, not " + std::to_string(expected.size());
    for (const auto& [file, author] : authors)
        if (!expected.count(file) || expected.at(file) != author)
            return file + " has the author \"" + author + "\", not \""
                + (expected.count(file) ? expected.at(file) : std::string("(none)")) + "\"";
    return {};
}

// What is wrong with the `count` selected files of a folder of tagged loops after `author` was saved into
// every one: each, read back, must hold it and the other tags its model holds, and the samples it was written
// with.
std::string savedFolderFault(const ZTDocument& document, int count, const std::string& author)
{
    std::vector<std::int16_t> samples = tagtest::clicks();
    samples.resize(11025);
    std::string written;
    for (const std::int16_t sample : samples)
        written += { char(std::uint16_t(sample) >> 8), char(sample) };
    const std::vector<ZTTaggerSettings*> taggers = document.currentTaggers();
    if (taggers.size() != std::size_t(count))
        return std::to_string(taggers.size()) + " files selected, not " + std::to_string(count);
    for (const ZTTaggerSettings* tagger : taggers) {
        const loop::IFileParser::FileInformation information { tagger->fileName(), author, tagger->copyright(),
            tagger->comment() };
        if (std::string fault = benchsupport::savedTagsFault(tagger->fileLocation(), written, information);
            !fault.empty())
            return fault;
    }
    return {};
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

// The floor of listing: each file of the folder read into a tag model, in a plain loop.
void ReadTheSameTagsInALoop(benchmark::State& state)
{
    const std::vector<std::filesystem::path> paths = filesOf(taggedLoopFolder(static_cast<int>(state.range(0))));
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        auto document = openIntoTaggers(paths);
        benchmark::DoNotOptimize(document->allTaggers().size());
        cpu += processCpuMilliseconds() - before;
        state.PauseTiming();
        benchsupport::requireOutput(
            ownTagsFault(document->allTaggers(), int(state.range(0))), "ReadTheSameTagsInALoop");
        letGo(document);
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
        state.PauseTiming();
        benchsupport::requireOutput(
            ownTagsFault(document->currentTaggers(), count), "ListAFolderOfTaggedLoops: the files selected");
        benchsupport::requireOutput(listed(*list) == std::size_t(count)
                ? ""
                : std::to_string(listed(*list)) + " files listed of " + std::to_string(count),
            "ListAFolderOfTaggedLoops");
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

// What is wrong with a folder of `count` untagged loops listed and selected: every file listed once and
// selected.
std::string untaggedListedFault(const ZTDocument& document, const ZTFileList& list, int count)
{
    const std::size_t selected = document.currentTaggers().size();
    if (listed(list) == std::size_t(count) && selected == std::size_t(count))
        return {};
    return std::to_string(listed(list)) + " files listed and " + std::to_string(selected) + " selected of "
        + std::to_string(count);
}

void waitForDetections(ZTUIController& controller)
{
    while (controller.presenter().pendingDetections() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// What is wrong once the background detection ended: every selected file must have its beats and transients.
std::string detectedFault(const ZTDocument& document)
{
    std::size_t unfound = 0;
    for (ZTTaggerSettings* tagger : document.currentTaggers())
        unfound += tagger->isDetectionPending() || tagger->numberOfBeats() <= 0 || tagger->transients().empty();
    return unfound ? std::to_string(unfound) + " files without beats or transients" : std::string();
}

// The processor time of this thread, in milliseconds.
double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Listing 5,000 untagged loops takes at most 2.5 s: this much a loop. The main thread's processor time is
// below the time on the clock however busy the machine, so a listing whose main thread alone took more missed
// the goal.
constexpr double kListingGoalPerLoopMs = 2500.0 / 5000.0;

std::string listingGoalFault(double mainThreadCpuMs, int count)
{
    if (mainThreadCpuMs <= kListingGoalPerLoopMs * count)
        return {};
    return "the main thread alone took " + std::to_string(int(mainThreadCpuMs)) + " ms of processor time to list "
        + std::to_string(count) + " loops, past the goal of " + std::to_string(int(kListingGoalPerLoopMs * count))
        + " ms";
}

// The processor time of the main thread that listing a folder of `count` untagged loops takes, per loop (ms):
// the lower of two listings, each in a window of its own. Their beats and transients are not looked for: the
// figure is the listing's.
double listingCpuPerLoop(int count)
{
    const std::filesystem::path loops = untaggedLoopFolder(count);
    double lowest = 0.0;
    for (int run = 0; run < 2; ++run) {
        TaggingWindow tagging;
        auto* controller = dynamic_cast<ZTUIController*>(tagging.document->controller());
        controller->presenter().holdDetections(true);
        const double before = threadCpuMilliseconds();
        listAndSelect(tagging.list, loops);
        const double cpu = threadCpuMilliseconds() - before;
        lowest = run == 0 ? cpu : std::min(lowest, cpu);
        benchsupport::requireOutput(
            untaggedListedFault(*tagging.document, *tagging.list, count), "ListAFolderOfUntaggedLoops");
    }
    return lowest / count;
}

// What is wrong with the listing's growth: a folder eight times as large must cost about as much a loop. A
// listing that swept the folder for each of its loops cost three times as much a loop at 4,000 as at 500.
std::string listingGrowthFault()
{
    constexpr int kSmall = 500;
    constexpr int kLarge = 8 * kSmall;
    constexpr double kAllowedGrowth = 1.6;
    const double small = listingCpuPerLoop(kSmall);
    const double large = listingCpuPerLoop(kLarge);
    if (large <= kAllowedGrowth * small)
        return listingGoalFault(large * kLarge, kLarge);
    return "listing " + std::to_string(kLarge) + " loops took " + std::to_string(large / small)
        + " times the processor time a loop of listing " + std::to_string(kSmall) + ": it grows faster than the folder";
}

// The window lists a folder of untagged loops: walked and read, listed, every file selected and
// compared (the time, and process_cpu_ms of every thread meanwhile, main_thread_cpu_ms of the main
// thread), their beats and transients found in the background afterwards (detection_ms, until the
// last is found), the main thread answering its events throughout (longest_stall_ms covers both).
// load_1min is the machine's load when it ended. Run pinned to one core: the background work then
// shares it with the window. A list that misses files, files left without beats or transients, or
// a main thread whose processor time alone is past the listing's goal (2.5 s for 5,000) end the
// program.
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
    double mainThreadCpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        const double mainBefore = threadCpuMilliseconds();
        StallWatch watch;
        listAndSelect(list, loops);
        cpu += processCpuMilliseconds() - before;
        const double mainThread = threadCpuMilliseconds() - mainBefore;
        mainThreadCpu += mainThread;
        state.PauseTiming();
        benchsupport::requireOutput(untaggedListedFault(*document, *list, count), "ListAFolderOfUntaggedLoops");
        benchsupport::requireOutput(listingGoalFault(mainThread, count), "ListAFolderOfUntaggedLoops");
        QElapsedTimer found;
        found.start();
        waitForDetections(*controller);
        detection += double(found.nsecsElapsed()) / 1e6;
        longestStall = std::max(longestStall, watch.longest);
        benchsupport::requireOutput(detectedFault(*document), "ListAFolderOfUntaggedLoops");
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
    state.counters["main_thread_cpu_ms"] = mainThreadCpu / double(state.iterations());
    state.counters["load_1min"] = load[0];
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListAFolderOfUntaggedLoops)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every loop of the listed folder shown in turn, as the arrow keys walk the list; answers how many selected
// loops were not the one shown. Notes the most descriptors open at once.
int showEveryLoop(TaggingWindow& tagging, std::size_t& peakDescriptors)
{
    ZTFileList* list = tagging.list;
    int notShown = 0;
    for (int row = 0; row < int(list->files().size()); ++row) {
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
    return notShown;
}

std::string notShownFault(int notShown)
{
    return notShown == 0 ? std::string() : std::to_string(notShown) + " selected loops were not the one shown";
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
    for (auto _ : state)
        notShown += showEveryLoop(tagging, peakDescriptors);
    benchsupport::requireOutput(notShownFault(notShown), "ShowEveryLoopInTurn");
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
        state.PauseTiming();
        benchsupport::requireOutput(
            savedFolderFault(*tagging.document, count, "Saved " + std::to_string(round)), "SaveAnEditOfManyFiles");
        state.ResumeTiming();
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
    QCoreApplication::processEvents();
    const std::map<std::string, std::string> authors = authorsOf(*tagging.document);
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
        state.PauseTiming();
        benchsupport::requireOutput(authorsFault(*tagging.document, authors), "UndoAnEditOfManyFiles");
        undo->redo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(UndoAnEditOfManyFiles)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every benchmark's work done once on a few files, and checked as the benchmark checks it.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        {
            auto controller = std::make_unique<ZTMainController>();
            ui::Application::setDelegate(controller.get());
            benchsupport::requireOutput(
                controller->awakeFromNib() ? "" : "the hardware check refused the device without sound",
                "StartToReadyApplication");
            ui::DocumentController::shared().openUntitledDocumentOfType(ZTApplicationInfo::kDocumentType, true);
            QCoreApplication::processEvents();
            benchsupport::requireOutput(readyFault(), "StartToReadyApplication");
            closeAllDocuments();
            ui::Application::setDelegate(nullptr);
        }
        benchsupport::requireOutput(startFresh().fault, "StartToReadyInAFreshProcess");
        {
            auto document = openIntoTaggers(openedLoopFiles(kCheckedFiles));
            benchsupport::requireOutput(
                sameTagsFault(document->allTaggers(), kCheckedFiles, "Rock/Blues", 3), "OpenLoopFilesIntoTaggers");
            letGo(document);
        }
        {
            TaggingWindow tagging;
            listAndSelect(tagging.list, loopFolder(kCheckedFiles));
            benchsupport::requireOutput(
                listedFault(*tagging.list, *tagging.document, kCheckedFiles), "OpenFolderIntoTheFileList");
            forgetTheTagModels(tagging.document.get(), tagging.list);
            tagging.list->selectionDidChange();
            benchsupport::requireOutput(
                listedFault(*tagging.list, *tagging.document, kCheckedFiles), "BindNewlySelectedFiles");
        }
        const std::filesystem::path tagged = taggedLoopFolder(kCheckedFiles);
        {
            auto document = openIntoTaggers(filesOf(tagged));
            benchsupport::requireOutput(ownTagsFault(document->allTaggers(), kCheckedFiles), "ReadTheSameTagsInALoop");
            letGo(document);
        }
        {
            TaggingWindow tagging;
            auto* controller = dynamic_cast<ZTUIController*>(tagging.document->controller());
            listAndSelect(tagging.list, tagged);
            benchsupport::requireOutput(listed(*tagging.list) == std::size_t(kCheckedFiles) ? "" : "the list is short",
                "ListAFolderOfTaggedLoops");
            benchsupport::requireOutput(
                ownTagsFault(tagging.document->currentTaggers(), kCheckedFiles), "ListAFolderOfTaggedLoops");
            controller->changeBatchAll(1);
            QCoreApplication::processEvents();
            const std::map<std::string, std::string> before = authorsOf(*tagging.document);
            controller->changeAuthor("Everyone");
            QCoreApplication::processEvents();
            benchsupport::requireOutput(
                authorsFault(*tagging.document, everyone(before, "Everyone")), "UndoAnEditOfManyFiles: the edit");
            controller->undoManager()->undo();
            QCoreApplication::processEvents();
            benchsupport::requireOutput(authorsFault(*tagging.document, before), "UndoAnEditOfManyFiles");
            controller->changeAuthor("Saved once");
            QCoreApplication::processEvents();
            const bool saved = controller->saveChanges();
            QCoreApplication::processEvents();
            benchsupport::requireOutput(
                saved && !controller->isEditing() ? "" : "the files were not saved", "SaveAnEditOfManyFiles");
            benchsupport::requireOutput(
                savedFolderFault(*tagging.document, kCheckedFiles, "Saved once"), "SaveAnEditOfManyFiles");
            std::size_t descriptors = 0;
            benchsupport::requireOutput(notShownFault(showEveryLoop(tagging, descriptors)), "ShowEveryLoopInTurn");
        }
        {
            TaggingWindow tagging;
            listAndSelect(tagging.list, untaggedLoopFolder(kCheckedFiles));
            benchsupport::requireOutput(
                untaggedListedFault(*tagging.document, *tagging.list, kCheckedFiles), "ListAFolderOfUntaggedLoops");
            waitForDetections(*dynamic_cast<ZTUIController*>(tagging.document->controller()));
            benchsupport::requireOutput(detectedFault(*tagging.document), "ListAFolderOfUntaggedLoops");
        }
        benchsupport::requireOutput(listingGrowthFault(), "ListAFolderOfUntaggedLoops: growth");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kReadyOnce) == 0)
        return startToReadyOnce();
    return benchsupport::runBenchmarksOffscreen(argc, argv, "application-benchmark", &g_application);
}
