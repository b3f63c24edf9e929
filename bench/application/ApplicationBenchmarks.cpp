// The tagging application headless (Qt's offscreen platform, the device without sound):
// the time from start to the ready application (MIDI opened, MiddleMan and Configuration made,
// hardware checked, menus built, the untitled document's window shown), and opening 1,000
// tagged loop files into taggers, as selecting them all in the file list does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <sys/resource.h>

#include "Plinthe/AudioSource.h"
#include "Plinthe/MediaManager.h"
#include "TaggingFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application.h"
#include "UI/DocumentController.h"
#include "ZTApplicationInfo.h"
#include "ZTDocument.h"
#include "ZTMainController.h"
#include "ZTTaggerSettings.h"

namespace {

// Made by main and gone before main returns: Qt's own statics go before a static application
// object would.
ui::Application* g_application = nullptr;

// Valid only while main runs the benchmarks: the pointer is null before the application is made
// and again once they are done.
ui::Application& application() { return *g_application; }

void closeAllDocuments()
{
    // The loop walks its own copy of the list, so a close that changes the controller's list
    // cannot upset it.
    const auto documents = ui::DocumentController::shared().documents();
    for (const auto& document : documents)
        document->close();
    // Handles what closing has queued now, while the caller's controller and delegate still exist.
    QCoreApplication::processEvents();
}

// Each pass makes a new main controller and takes it through to a shown window; the teardown is
// done with the timer paused.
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
        // The order matters: documents close with the delegate still in place, and the delegate is
        // cleared before the controller it points to is destroyed.
        closeAllDocuments();
        ui::Application::setDelegate(nullptr);
        controller.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToReadyApplication)->Unit(benchmark::kMillisecond)->Iterations(10);

void OpenLoopFilesIntoTaggers(benchmark::State& state)
{
    application();
    ZTMainController::initialize();
    // Applies to the whole process, so it stays in force after this benchmark.
    rlimit limit { 10240, 10240 };
    setrlimit(RLIMIT_NOFILE, &limit);
    static testsupport::TemporaryDirectory folder;
    const int count = static_cast<int>(state.range(0));
    static std::vector<std::filesystem::path> paths;
    // The folder and paths are static, so a repeated call writes only what is lacking: with 1,000
    // paths present and a count of 1,000, nothing.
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
        // The document goes first, then the shared manager's sources, so that neither carries over
        // into the next pass.
        document = nullptr;
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Two passes of 1,000 files count as 2,000 items, from which the library reports files per
    // second.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(OpenLoopFilesIntoTaggers)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    // Qt gets its own argument list, as the real one holds the benchmark library's flags. It keeps
    // referring to these variables, so they are declared before the application and outlive it.
    int qtArgc = 1;
    char name[] = "application-benchmark";
    char* qtArgv[] = { name, nullptr };
    auto instance = std::make_unique<ui::Application>(qtArgc, qtArgv);
    g_application = instance.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_application = nullptr;
    return 0;
}
