// The tagging application's save and preview, headless (Qt's offscreen platform, the device
// without sound in real time): saving the edited tags of 100 two-second loop files (each file
// written whole beside the original, flushed and put in its place), beside libsndfile rewriting
// the same files the same way, both in this process; and the preview's start latency, from the
// play command to the first output buffer that is not silent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <QCoreApplication>

#include "Application/Tests/PreviewRecording.h"
#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTMainController.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/HostServices.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "OffscreenBenchmarkMain.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;

std::vector<fs::path> loopFiles(const testsupport::TemporaryDirectory& folder)
{
    std::vector<fs::path> paths;
    tagtest::Tags tags;
    tags.information = { "Loop", "Author", "(c)", "comment" };
    tags.key = 52;
    tags.descriptors = { "Dry", "Dark" };
    tags.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 0 }, { 66150, 0 } };
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(folder / ("loop " + std::to_string(i) + ".aif"));
        tagtest::writeAIFF(paths.back(), tags);
    }
    return paths;
}

void SaveTagsOfFiles(benchmark::State& state)
{
    ZTMainController::initialize();
    testsupport::TemporaryDirectory folder;
    const std::vector<fs::path> paths = loopFiles(folder);
    auto document = foundation::make<ZTDocument>();
    std::vector<foundation::Ref<ZTTaggerSettings>> held;
    std::vector<ZTTaggerSettings*> taggers;
    for (const fs::path& path : paths) {
        held.push_back(ZTTaggerSettings::initWithDocument(document.get(), tagtest::load(path).get(), path.string()));
        taggers.push_back(held.back().get());
    }
    auto saver = foundation::make<ZTSaveController>();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (ZTTaggerSettings* tagger : taggers)
            tagger->setAuthor("Author " + std::to_string(round));
        ++round;
        state.ResumeTiming();
        if (!saver->saveSettingsInArray(taggers)) {
            state.SkipWithError("a file was not saved");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(paths.front())) * kFiles);
    held.clear();
    document = nullptr;
    MediaManager::sharedMediaManager()->removeAllSources();
    QCoreApplication::processEvents();
}
BENCHMARK(SaveTagsOfFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer, in this process through its library: libsndfile reading each file whole and writing it again as
// 16-bit AIFF beside itself (our tags are not its to keep), flushed and put in its place as the save does.
bool RewriteWithLibsndfile(const fs::path& path, std::vector<short>& samples)
{
    SF_INFO info {};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    if (!in)
        return false;
    samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_short(in, samples.data(), info.frames);
    sf_close(in);
    const fs::path beside = path.string() + ".new";
    SF_INFO format { 0, info.samplerate, info.channels, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0, 0 };
    const int descriptor = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SNDFILE* out = descriptor >= 0 ? sf_open_fd(descriptor, SFM_WRITE, &format, SF_FALSE) : nullptr;
    if (!out) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    const bool written = sf_writef_short(out, samples.data(), read) == read;
    sf_close(out);
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written || !flushed || ::rename(beside.c_str(), path.c_str()) != 0)
        return false;
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void LibsndfileRewritesTheSameFiles(benchmark::State& state)
{
    testsupport::TemporaryDirectory folder;
    const std::vector<fs::path> paths = loopFiles(folder);
    std::vector<short> samples;
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            if (!RewriteWithLibsndfile(path, samples)) {
                state.SkipWithError("libsndfile could not rewrite a file");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(paths.front())) * kFiles);
}
BENCHMARK(LibsndfileRewritesTheSameFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void PreviewStartLatency(benchmark::State& state)
{
    ZTMainController::initialize();
    AudioHardware::Shared().SetNullDeviceIsDefault(true);
    AudioHardware::Shared().NullDevice().SetManual(false);
    foundation::Ref<Configuration> configuration = Configuration::create();
    foundation::Ref<MiddleMan> middleMan = MiddleMan::create();
    foundation::HostServices::setConfiguration(configuration.get());
    foundation::HostServices::setMiddleMan(middleMan.get());
    configuration->setMiddleMan(middleMan.get());
    testsupport::TemporaryDirectory folder;
    const fs::path loop = folder / "loop.aif";
    tagtest::writeAIFF(loop, {});
    ZTUIController::install();
    auto document = foundation::make<ZTDocument>();
    document->makeWindowControllers();
    auto* controller = dynamic_cast<ZTUIController*>(document->controller());
    controller->window();
    ZTFileList* list = controller->fileList();
    list->addFiles({ loop.string() });
    while (list->isLoadingFiles())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    if (!controller->currentSection()) {
        state.SkipWithError("the loop was not selected");
        return;
    }
    for (auto _ : state) {
        auto recording = std::make_unique<tagtest::PreviewRecording>(configuration->getEngine(), 2.0);
        const auto start = std::chrono::steady_clock::now();
        controller->play();
        const auto deadline = start + std::chrono::seconds(10);
        while (!recording->heardSound() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!recording->heardSound()) {
            state.SkipWithError("the preview stayed silent");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(recording->firstSound() - start).count());
        controller->stop();
        recording = nullptr;
        QCoreApplication::processEvents();
    }
    controller->stop();
    document->close();
    ZTDocument::setWindowControllerFactory({});
    QCoreApplication::processEvents();
    configuration->releaseCurrentModel();
    foundation::HostServices::clear();
    configuration = nullptr;
    middleMan = nullptr;
    QCoreApplication::processEvents();
}
BENCHMARK(PreviewStartLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarksOffscreen(argc, argv, "save-and-preview-benchmark");
}
