// The tagging application's save and preview, headless (Qt's offscreen platform, the device
// without sound in real time): saving the edited tags of 100 two-second loop files (each file
// written whole beside the original, flushed and put in its place), beside libsndfile rewriting
// the same files the same way, both in this process; and the preview's start latency, from the
// play command to the first output buffer that is not silent.
// Each benchmark first checks its work, and the first checks all of it on a few files: every saved file read
// back holds the tags saved and the samples it held, libsndfile's rewrites hold those samples, and the
// preview's first sound is the loop's start, the loop playing on at its tempo. A wrong one ends the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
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
#include "OutputCheck.h"
#include "Plinthe/Peaks/CTransientDetector.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "SavedFileCheck.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/Application.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;
// The files the first benchmark checks the work on.
constexpr int kCheckedFiles = 3;

const loop::IFileParser::FileInformation kInformation { "Loop", "Author", "(c)", "comment" };

std::vector<fs::path> loopFiles(const testsupport::TemporaryDirectory& folder, int count = kFiles)
{
    std::vector<fs::path> paths;
    tagtest::Tags tags;
    tags.information = kInformation;
    tags.key = 52;
    tags.descriptors = { "Dry", "Dark" };
    tags.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 0 }, { 66150, 0 } };
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("loop " + std::to_string(i) + ".aif"));
        tagtest::writeAIFF(paths.back(), tags);
    }
    return paths;
}

// The files of a folder, each with a tagger of a document, which the application saves.
class TaggedFiles {
public:
    explicit TaggedFiles(int count)
        : paths(loopFiles(folder, count))
        , samples(benchsupport::aiffSampleBytes(paths.front()))
    {
        ZTMainController::initialize();
        document = foundation::make<ZTDocument>();
        for (const fs::path& path : paths) {
            held.push_back(
                ZTTaggerSettings::initWithDocument(document.get(), tagtest::load(path).get(), path.string()));
            taggers.push_back(held.back().get());
        }
    }
    ~TaggedFiles()
    {
        held.clear();
        document = nullptr;
        MediaManager::sharedMediaManager()->removeAllSources();
        QCoreApplication::processEvents();
    }

    // Every file gets the author.
    void setAuthor(const std::string& author)
    {
        for (ZTTaggerSettings* tagger : taggers)
            tagger->setAuthor(author);
    }
    bool save() { return saver->saveSettingsInArray(taggers); }

    // What is wrong with the files after a save of the author: each must hold it, its other tags and its
    // samples.
    std::string savedFault(const std::string& author) const
    {
        loop::IFileParser::FileInformation information = kInformation;
        information.mAuthor = author;
        for (const fs::path& path : paths)
            if (std::string fault = benchsupport::savedTagsFault(path, samples, information); !fault.empty())
                return fault;
        return {};
    }

    testsupport::TemporaryDirectory folder;
    const std::vector<fs::path> paths;
    const std::string samples; // every file's, as written
    foundation::Ref<ZTDocument> document;
    std::vector<foundation::Ref<ZTTaggerSettings>> held;
    std::vector<ZTTaggerSettings*> taggers;
    foundation::Ref<ZTSaveController> saver = foundation::make<ZTSaveController>();
};

// What is wrong with a save of the author to the files.
std::string saveFault(TaggedFiles& files, const std::string& author)
{
    files.setAuthor(author);
    if (!files.save())
        return "a file was not saved";
    return files.savedFault(author);
}

bool RewriteWithLibsndfile(const fs::path& path, std::vector<short>& samples);

// What is wrong with libsndfile's rewrite of the files: each must hold the samples it held.
std::string rewriteFault(const std::vector<fs::path>& paths, const std::string& samples)
{
    std::vector<short> buffer;
    for (const fs::path& path : paths) {
        if (!RewriteWithLibsndfile(path, buffer))
            return "libsndfile could not rewrite " + path.filename().string();
        if (std::string fault = benchsupport::keptSamplesFault(path, samples); !fault.empty())
            return fault;
    }
    return {};
}

std::string previewFault();

// Every check on a few files, and the preview's.
void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        {
            TaggedFiles files(kCheckedFiles);
            benchsupport::requireOutput(saveFault(files, "Checked"), "SaveTagsOfFiles");
        }
        testsupport::TemporaryDirectory folder;
        const std::vector<fs::path> paths = loopFiles(folder, kCheckedFiles);
        benchsupport::requireOutput(
            rewriteFault(paths, benchsupport::aiffSampleBytes(paths.front())), "LibsndfileRewritesTheSameFiles");
        benchsupport::requireOutput(previewFault(), "PreviewStartLatency");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1)->Unit(benchmark::kMillisecond);

void SaveTagsOfFiles(benchmark::State& state)
{
    TaggedFiles files(kFiles);
    benchsupport::requireOutput(saveFault(files, "Checked"), "SaveTagsOfFiles");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        files.setAuthor("Author " + std::to_string(round++));
        state.ResumeTiming();
        if (!files.save()) {
            state.SkipWithError("a file was not saved");
            break;
        }
    }
    // What the last round saved.
    benchsupport::requireOutput(files.savedFault("Author " + std::to_string(round - 1)), "SaveTagsOfFiles");
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(files.paths.front())) * kFiles);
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
    const std::string written = benchsupport::aiffSampleBytes(paths.front());
    benchsupport::requireOutput(rewriteFault(paths, written), "LibsndfileRewritesTheSameFiles");
    std::vector<short> samples;
    for (auto _ : state) {
        for (const fs::path& path : paths) {
            if (!RewriteWithLibsndfile(path, samples)) {
                state.SkipWithError("libsndfile could not rewrite a file");
                return;
            }
        }
    }
    for (const fs::path& path : paths)
        benchsupport::requireOutput(benchsupport::keptSamplesFault(path, written), "LibsndfileRewritesTheSameFiles");
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(paths.front())) * kFiles);
}
BENCHMARK(LibsndfileRewritesTheSameFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// The preview of one loop in the tagging window, on the device without sound in real time, from the loop
// selected to the window closed and the engine released.
class PreviewSession {
public:
    PreviewSession()
    {
        ZTMainController::initialize();
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(false);
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        tagtest::writeAIFF(loop, {});
        ZTUIController::install();
        document = foundation::make<ZTDocument>();
        document->makeWindowControllers();
        controller = dynamic_cast<ZTUIController*>(document->controller());
        controller->window();
        ZTFileList* list = controller->fileList();
        list->addFiles({ loop.string() });
        while (list->isLoadingFiles())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::processEvents();
    }
    ~PreviewSession()
    {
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

    bool selected() const { return controller->currentSection() != nullptr; }

    // Plays the loop, recording the output for `seconds`, until the first sound or the time given (a guard
    // against a preview that never sounds, as long as a loaded machine needs).
    std::unique_ptr<tagtest::PreviewRecording> play(
        double seconds, std::chrono::steady_clock::time_point& start, std::chrono::seconds atMost)
    {
        auto recording = std::make_unique<tagtest::PreviewRecording>(configuration->getEngine(), seconds);
        start = std::chrono::steady_clock::now();
        controller->play();
        const auto deadline = start + atMost;
        while (!recording->heardSound() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return recording;
    }
    void stop()
    {
        controller->stop();
        QCoreApplication::processEvents();
    }

    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    testsupport::TemporaryDirectory folder;
    const fs::path loop = folder / "loop.aif";
    foundation::Ref<ZTDocument> document;
    ZTUIController* controller = nullptr;
};

// What is wrong with the preview, as far as its start latency is the time to the loop's own first sound: its
// first sound must be the start of the loop (its first 512 frames as the file holds them, at unity gain), and
// the loop must then play on at its own 120 BPM, a click on each eighth note (a quarter of a second apart,
// each gap within 10 ms).
std::string previewFault()
{
    PreviewSession session;
    if (!session.selected())
        return "the loop was not selected";
    std::chrono::steady_clock::time_point start;
    const std::unique_ptr<tagtest::PreviewRecording> recording = session.play(1.5, start, std::chrono::seconds(600));
    if (!recording->heardSound())
        return "the preview stayed silent";
    if (!recording->waitUntilFull(std::chrono::seconds(600)))
        return "the preview stopped";
    session.stop();
    const std::vector<float> heard = recording->left();
    const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 1e-4f; });
    const std::vector<float> played(first, heard.end());
    const std::vector<std::int16_t> loop = tagtest::clicks();
    if (played.size() < 512)
        return "the preview played only " + std::to_string(played.size()) + " frames";
    for (std::size_t i = 0; i < 512; ++i)
        if (std::fabs(played[i] - float(loop[i]) / 32768.0f) > 1e-3f)
            return "its first sound is not the loop's start: frame " + std::to_string(i) + " is "
                + std::to_string(played[i]) + ", not " + std::to_string(float(loop[i]) / 32768.0f);
    const std::vector<std::uint32_t> found
        = loop::CTransientDetector::detect(played.data(), played.size(), recording->rate(), 50.0f);
    const double eighth = recording->rate() * 0.25, tolerance = recording->rate() * 0.01;
    if (found.size() < 4 || found.front() > tolerance)
        return "it plays " + std::to_string(found.size()) + " clicks, the first at frame "
            + std::to_string(found.empty() ? 0 : found.front());
    // Every gap, the first one included: a first buffer heard twice puts every later click a buffer late.
    for (std::size_t k = 1; k < found.size(); ++k)
        if (std::fabs(double(found[k] - found[k - 1]) - eighth) > tolerance)
            return "its clicks are not an eighth note apart: " + std::to_string(found[k] - found[k - 1])
                + " frames between clicks " + std::to_string(k) + " and " + std::to_string(k + 1);
    return {};
}

void PreviewStartLatency(benchmark::State& state)
{
    benchsupport::requireOutput(previewFault(), "PreviewStartLatency");
    PreviewSession session;
    if (!session.selected()) {
        state.SkipWithError("the loop was not selected");
        return;
    }
    for (auto _ : state) {
        std::chrono::steady_clock::time_point start;
        std::unique_ptr<tagtest::PreviewRecording> recording = session.play(2.0, start, std::chrono::seconds(600));
        if (!recording->heardSound()) {
            state.SkipWithError("the preview stayed silent");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(recording->firstSound() - start).count());
        session.stop();
        recording = nullptr;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PreviewStartLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarksOffscreen(argc, argv, "save-and-preview-benchmark");
}
