// The tagging window's presenter as plain logic, with a view that only notes what it is told,
// over the real tag model, the real engine and the Middleman on the device without sound: what
// several files share, one undo step per edit that a failure takes back whole, an untagged file
// read as having no key, and a preview that follows tempo, key and transient edits, judged on
// the rendered audio (onset spacing by aubioonset, pitch by a Fourier transform).
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>

#include "Application/Tests/PreviewRecording.h"
#include "Application/Tests/RefusingOutputDevice.h"
#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTNotifications.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTag.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTTaggingPresenter.h"
#include "Application/ZTTaggingView.h"
#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Foundation/HostServices.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UndoManager.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"

#include <sndfile.h>

namespace {

namespace fs = std::filesystem;
using Sender = ZTTaggingPresenter::ValueSender;

// A view that notes the last state of each control and every failure reported.
class NotingView : public ZTTaggingView {
public:
    struct State {
        bool enabled = false;
        std::string value;
    };
    std::map<std::string, State> states;
    std::vector<std::string> failures;
    std::size_t progressShown = 0;
    std::size_t turns = 0;
    // Runs between two slices of long work, as the window's events would.
    std::function<void()> onTurn;
    std::vector<std::pair<std::string, std::string>> damaged;

    void note(const char* control, bool flag, std::string value) { states[control] = { flag, std::move(value) }; }
    void setTagState(const ZTTag& tag, bool flag, const ZTTagValue& value) override
    {
        note(tag.name, flag, tag.isText() ? value.text : std::to_string(value.number));
    }
    void setInstrumentState(bool flag, const std::string& category, const std::string& instrument) override
    {
        note("instrument", flag, category + "/" + instrument);
    }
    void setStyleState(bool flag, int tag, int value) override
    {
        note(("style" + std::to_string(tag)).c_str(), flag, std::to_string(value));
    }
    void setTransientDivisionState(bool flag, int division) override
    {
        note("division", flag, std::to_string(division));
    }
    void setTransientDetectionState(bool flag, int percent) override
    {
        note("detection", flag, std::to_string(percent));
    }
    void showInformation(ZTTaggerSettings*) override { }
    void showOneShotState(bool) override { }
    void enableBatchCheckBoxes(bool) override { }
    void enableTransientSettings(bool) override { }
    void showFileButtons(bool, bool, bool) override { }
    void showDocumentEdited(bool) override { }
    void showProgress(Work, const std::string&, const std::string&, std::size_t done, std::size_t) override
    {
        progressShown = done;
    }
    void endProgress(Work) override { }
    void keepResponsive() override
    {
        ++turns;
        if (onTurn)
            onTurn();
    }
    void reportDamagedFiles(const std::vector<std::pair<std::string, std::string>>& files) override
    {
        damaged.insert(damaged.end(), files.begin(), files.end());
    }
    void refuseNumberOfBeats(int) override { }
    void showTempo(float, bool, bool) override { }
    void showGain(float, bool, bool) override { }
    void showPlaybackKey(int) override { }
    // As the window's timeline does, a stop stops the engine the tests start themselves; a play
    // starts it where a test asks.
    bool startsTransport = false;
    std::string previewProblem;
    void showTransport(Transport transport) override
    {
        if (transport == Transport::kStopped)
            ConfigurationTimelineTransport::applicationTransport().stopTransport();
        if (transport == Transport::kPlaying && startsTransport)
            ConfigurationTimelineTransport::applicationTransport().startTransport();
    }
    void showPreviewProblem(const std::string& text) override { previewProblem = text; }
    void previewSectionDidChange(AudioSection*) override { }
    void previewLengthDidChange(double) override { }
    void reportCurrentException(std::string_view action) override
    {
        failures.emplace_back(action);
        ui::ActionBoundary::reportCurrentException(action, nullptr);
    }
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioHardware::Shared().SetNullDeviceIsDefault(true);
        AudioHardware::Shared().NullDevice().SetManual(false);
        ZTMainController::initialize();
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        document = foundation::make<ZTDocument>();
        presenter = foundation::make<ZTTaggingPresenter>(*document, view);
        presenter->observe(nullptr);
    }
    void TearDown() override
    {
        recording.reset();
        ConfigurationTimelineTransport::applicationTransport().stopTransport();
        presenter->setCurrentSection(nullptr);
        presenter->stopObserving();
        presenter = nullptr;
        document = nullptr;
        uitest::processEvents();
        configuration->releaseCurrentModel();
        foundation::HostServices::clear();
        configuration = nullptr;
        middleMan = nullptr;
        uitest::processEvents();
    }

    fs::path aiff(const std::string& name, const tagtest::Tags& tags = {})
    {
        const fs::path path = folder / name;
        tagtest::writeAIFF(path, tags);
        return path;
    }
    ZTTaggerSettings* tagger(std::size_t index = 0) const { return document->currentTaggerAtIndex(index); }
    foundation::UndoManager& undo() { return *document->undoManager(); }

    // Starts the preview with a recording of all it plays (the engine takes its one recorder
    // before it starts).
    void play()
    {
        recording = std::make_unique<tagtest::PreviewRecording>(configuration->getEngine(), 40.0);
        presenter->makePreviewCurrent();
        configuration->setPlayheadLocation(0.0);
        ConfigurationTimelineTransport::applicationTransport().startTransport();
    }
    // What the preview plays from now on for that long (after a moment for a change to arrive).
    std::vector<float> heard(double seconds)
    {
        uitest::processEvents();
        const double rate = recording->rate();
        const std::size_t from = recording->frames() + std::size_t(0.1 * rate);
        const std::size_t to = from + std::size_t(seconds * rate);
        EXPECT_TRUE(recording->waitForFrames(to));
        const std::vector<float> all = recording->left();
        if (all.size() < to)
            return {};
        return { all.begin() + long(from), all.begin() + long(to) };
    }
    // Whether the preview plays onsets that far apart: in one of three windows of three seconds, as a
    // machine too busy to feed the stretcher in time plays a window late now and then.
    ::testing::AssertionResult playsWithGap(double expected, const std::string& name);
    // The median gap between the onsets aubioonset hears in the samples.
    double medianOnsetGap(const std::vector<float>& samples, const std::string& name)
    {
        const fs::path rendered = folder / (name + ".wav");
        SF_INFO info {};
        info.samplerate = int(recording->rate());
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(rendered.c_str(), SFM_WRITE, &info);
        if (!file)
            return 0.0;
        sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
        const std::vector<double> onsets = tagtest::aubioOnsets(rendered);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < onsets.size(); ++i)
            gaps.push_back(onsets[i] - onsets[i - 1]);
        if (gaps.size() < 3)
            return 0.0;
        std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
        return gaps[gaps.size() / 2];
    }

    testsupport::TemporaryDirectory folder;
    ui::ScriptedDialogService dialogs;
    NotingView view;
    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    foundation::Ref<ZTDocument> document;
    foundation::Ref<ZTTaggingPresenter> presenter;
    std::unique_ptr<tagtest::PreviewRecording> recording;
};

// The strongest frequency between 300 and 700 Hz, to the hertz, in the loudest half second of the
// samples: a discrete Fourier transform at each candidate.
double dominantFrequency(const std::vector<float>& samples, double rate)
{
    const std::size_t length = std::size_t(rate / 2);
    if (samples.size() < length)
        return 0.0;
    std::size_t start = 0;
    float loudest = 0.0f;
    for (std::size_t at = 0; at + length <= samples.size(); at += length / 4) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + length; i += 16)
            peak = std::max(peak, std::fabs(samples[i]));
        if (peak > loudest) {
            loudest = peak;
            start = at;
        }
    }
    double best = 0.0, bestMagnitude = 0.0;
    for (double hertz = 300.0; hertz <= 700.0; hertz += 1.0) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hertz / rate);
        std::complex<double> phasor(1.0, 0.0), sum;
        for (std::size_t i = 0; i < length; ++i) {
            sum += double(samples[start + i]) * phasor;
            phasor *= step;
        }
        if (std::abs(sum) > bestMagnitude) {
            bestMagnitude = std::abs(sum);
            best = hertz;
        }
    }
    return best;
}

// Onsets heard in rendered audio wander a little (more so in a sanitizer's slower build): gaps
// are judged within 12 %, still far from the 25 % or more between the tempi compared.
constexpr double kGapTolerance = 0.12;

::testing::AssertionResult isGapOf(double gap, double expected)
{
    if (std::fabs(gap - expected) <= kGapTolerance * expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "onsets " << gap << " s apart, not " << expected;
}

::testing::AssertionResult PresenterTest::playsWithGap(double expected, const std::string& name)
{
    ::testing::AssertionResult heardAs = ::testing::AssertionFailure();
    for (int window = 0; window < 3 && !heardAs; ++window)
        heardAs = isGapOf(medianOnsetGap(heard(3.0), name + "-" + std::to_string(window)), expected);
    return heardAs;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

TEST_F(PresenterTest, SeveralFilesShowWhatTheyShareAndAnEditReachesTheSharedTagsAsOneStep)
{
    tagtest::Tags ann;
    ann.information = { "", "Ann", "", "one" };
    tagtest::Tags other = ann;
    other.information.mComment = "two";
    const fs::path a = aiff("a.aif", ann), b = aiff("b.aif", other);
    presenter->multipleFilesSelected({ a.string(), b.string() });
    ASSERT_EQ(document->currentTaggers().size(), 2u);
    EXPECT_EQ(view.states["author"].value, "Ann");
    EXPECT_TRUE(view.states["author"].enabled);
    EXPECT_FALSE(view.states["comment"].enabled) << "the comments differ";

    presenter->changeComment("three");
    EXPECT_EQ(tagger(0)->comment(), "one") << "no batch flag, no edit";
    presenter->changeAuthor("Bo");
    EXPECT_EQ(tagger(0)->author(), "Bo");
    EXPECT_EQ(tagger(1)->author(), "Bo");
    uitest::processEvents();
    EXPECT_EQ(undo().undoActionName(), "Change Author");
    undo().undo();
    EXPECT_EQ(tagger(0)->author(), "Ann");
    EXPECT_EQ(tagger(1)->author(), "Ann");
    EXPECT_FALSE(tagger(0)->isEdited());
}

// An edit of several files that fails at the second is taken back at the first too, is shown
// with the file and the reason, and leaves nothing to undo.
TEST_F(PresenterTest, AnEditThatFailsPartWayIsTakenBackWholeAndReported)
{
    const fs::path a = aiff("a.aif"), b = aiff("b.aif");
    presenter->multipleFilesSelected({ a.string(), b.string() });
    uitest::processEvents();
    const std::size_t undoSteps = undo().undoCount();
    int changes = 0;
    auto failing = foundation::NotificationCenter::defaultCenter().addObserver(
        ZTAuthorChangedNotification, document.get(), [&](const foundation::Notification&) {
            if (++changes == 2)
                throw std::runtime_error("the disk went away");
        });
    const int failuresBefore = ui::ActionBoundary::failureCount();
    EXPECT_FALSE(ui::ActionBoundary::perform("changeAuthor:", nullptr, [&] { presenter->changeAuthor("Bo"); }));
    failing.remove();
    uitest::processEvents();
    EXPECT_EQ(tagger(0)->author(), "");
    EXPECT_EQ(tagger(1)->author(), "");
    EXPECT_FALSE(tagger(0)->isEdited());
    EXPECT_FALSE(tagger(1)->isEdited());
    EXPECT_EQ(undo().undoCount(), undoSteps) << "nothing half done to undo";
    EXPECT_EQ(ui::ActionBoundary::failureCount(), failuresBefore + 1);
    ASSERT_FALSE(dialogs.alerts().empty());
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cb.aif\u201d could not be handled");
    EXPECT_NE(dialogs.alerts().back().message.find("the disk went away"), std::string::npos);
}

// A file never tagged has no key: it reads none, plays in its own key with Ctrl+T, and saving
// writes none, a loop and no scale into the new AIFF file.
TEST_F(PresenterTest, AnUntaggedFileHasNoKeyAndPlaysInItsOwn)
{
    const fs::path wav = folder / "plain.wav";
    tagtest::writeWAV(wav);
    presenter->oneFileSelected(wav.string());
    ASSERT_NE(tagger(), nullptr);
    EXPECT_EQ(tagger()->keyType(), -1);
    EXPECT_EQ(tagger()->scale(), 3);
    EXPECT_EQ(tagger()->taggableFileType(), 1);
    EXPECT_EQ(view.states["scale"].value, "3");
    presenter->changePlaybackKey(Sender::kPopUp, 0);
    presenter->switchPlaybackSettings();
    EXPECT_EQ(presenter->model()->key(), ZTTaggingPresenter::kFilesOwnKey);

    LoopPreferences::setInt(ZTSaveController::kSwitchToAIFF, ZTSwitchAfterConvertKey);
    auto saving = foundation::make<ZTSaveController>();
    ASSERT_TRUE(saving->saveSettingsInArray({ tagger() }));
    loop::IFileParserRef parser = new loop::CAIFFileParser(folder / "Converted to AIFF" / "plain.aiff");
    parser->parse(loop::IFileParser::kParseAll);
    tagging::BasicTaggingChunk basic {};
    ASSERT_TRUE(parser->getBasicTaggingChunk(basic));
    EXPECT_EQ(basic.mKey, -1);
    EXPECT_EQ(basic.mScaleType, 3);
    EXPECT_EQ(basic.mFileType, 1);
}

// "File's Key" plays a loop tagged A at its own 440 Hz; a song key of C plays it at C; the
// gain follows at once.
TEST_F(PresenterTest, TheFilesKeyPlaysEachLoopInItsOwnKey)
{
    tagtest::Tags tags;
    tags.key = 57; // A
    tags.samples = tagtest::sine(440.0);
    tags.transients = { { 0, 1 }, { 44100, 1 } };
    presenter->oneFileSelected(aiff("a440.aif", tags).string());
    presenter->changeTempo(Sender::kNumber, 120.0);
    presenter->changePlaybackKey(Sender::kPopUp, ZTTaggingPresenter::kFilesOwnKey);
    play();
    EXPECT_NEAR(dominantFrequency(heard(2.5), recording->rate()), 440.0, 4.0);
    presenter->changePlaybackKey(Sender::kPopUp, 3); // C: three semitones up
    const std::vector<float> inC = heard(2.5);
    EXPECT_NEAR(dominantFrequency(inC, recording->rate()), 523.25, 5.0);
    // The gain reaches the playing loop as well: 12 dB down is a quarter of the level. Measured from
    // a second after the change on, as what a loaded machine already rendered still plays first.
    presenter->changeGain(Sender::kNumber, -12.0);
    const std::vector<float> quieter = heard(2.5);
    ASSERT_FALSE(quieter.empty());
    const std::vector<float> settled(quieter.end() - long(1.5 * recording->rate()), quieter.end());
    EXPECT_NEAR(rms(settled) / rms(inC), std::pow(10.0, -12.0 / 20.0), 0.03);
}

// A fresh WAV file has no transients when it is bound; they are found in the background and
// the loop follows the tempo at once, without selecting it again; so do transients found anew.
TEST_F(PresenterTest, ALoopWithoutTransientsFollowsTheTempoOnceTheyAreFound)
{
    const fs::path wav = folder / "fresh.wav";
    tagtest::writeWAV(wav);
    presenter->oneFileSelected(wav.string());
    presenter->changeTempo(Sender::kTextField, 90.0);
    play();
    EXPECT_TRUE(playsWithGap(60.0 / 90.0 / 2.0, "found")) << "found in the background";
    EXPECT_GT(tagger()->numberOfTransients(), 0u);
    EXPECT_FALSE(tagger()->isEdited());

    presenter->changeTransientDivision(8);
    ASSERT_EQ(tagger()->numberOfTransients(), 8u);
    uitest::processEvents();
    // Eighth notes at 90 beats per minute.
    EXPECT_TRUE(playsWithGap(60.0 / 90.0 / 2.0, "detected"));
    presenter->changeTempo(Sender::kTextField, 150.0);
    EXPECT_TRUE(playsWithGap(60.0 / 150.0 / 2.0, "faster"));
}

// Transients removed while the loop plays change what it plays: the one slice left plays at
// the file's own speed.
TEST_F(PresenterTest, TransientsRemovedWhileItPlaysReachTheLoop)
{
    tagtest::Tags tags;
    for (std::uint32_t eighth = 0; eighth < 8; ++eighth)
        tags.transients.push_back({ eighth * std::uint32_t(tagtest::kFrames / 8), 1 });
    presenter->oneFileSelected(aiff("eighths.aif", tags).string());
    ASSERT_EQ(tagger()->numberOfTransients(), 8u);
    presenter->changeTempo(Sender::kTextField, 90.0);
    play();
    EXPECT_TRUE(playsWithGap(60.0 / 90.0 / 2.0, "sliced"));

    presenter->perform("ZT_REMOVE_TRANSIENT", [&] {
        for (std::size_t i = 7; i >= 1; --i)
            tagger()->removeTransientWithValue(tagger()->transientValueAtIndex(i));
    });
    uitest::processEvents();
    EXPECT_EQ(tagger()->numberOfTransients(), 1u);
    EXPECT_TRUE(playsWithGap(0.25, "one slice"));

    undo().undo();
    uitest::processEvents();
    EXPECT_TRUE(playsWithGap(60.0 / 90.0 / 2.0, "undone")) << "undo reaches the loop too";
}

// A press on an empty place of the marker row makes a marker and holds it to drag it at once, as
// the row does: the presenter makes it the new transient's marker, where that transient is shown
// (on its frame, not between two), so it stays in the song, the same object, through every
// change the press's drag makes; dragged onto another marker or onto the start it becomes that
// one, and each step undoes whole.
TEST_F(PresenterTest, TheMarkerAPressMakesStaysTheOneItDragsThroughEveryChange)
{
    tagtest::Tags tags;
    tags.transients = { { 4, 0 }, { 22050, 0 }, { 44100, 0 } };
    presenter->oneFileSelected(aiff("loop.aif", tags).string());
    LoopModel* model = presenter->model();
    ASSERT_EQ(model->numberOfMarkers(), 3u);
    const double length = presenter->currentSection()->duration();
    auto beatsOf = [&](double frame) { return frame * length / double(tagtest::kFrames); };
    auto transients = [&] {
        std::vector<std::int64_t> values;
        for (const auto& t : tagger()->transients())
            values.push_back(t.sample);
        return values;
    };
    using Frames = std::vector<std::int64_t>;
    auto press = [&](double beats) {
        foundation::Ref<TimelineMarker> made = TimelineMarker::create(beats, 2, "");
        made->setDisplayType(1);
        model->addMarker(made.get());
        presenter->didCreateMarker(made.get());
        return made;
    };
    auto drag = [&](TimelineMarker* marker, double beats) {
        marker->setPosition(beats);
        foundation::NotificationCenter::defaultCenter().post(BasicMarkerDidChangeNotification, model,
            { { BasicMarkerDidChangeMarkerKey, foundation::Ref<TimelineMarker>(marker) } });
    };

    // A click's place lies between two frames.
    const foundation::Ref<TimelineMarker> held = press(beatsOf(30000.4));
    EXPECT_EQ(transients(), (Frames { 4, 22050, 30000, 44100 }));
    ASSERT_EQ(model->numberOfMarkers(), 4u);
    EXPECT_EQ(model->markerAtIndex(2), held.get());
    EXPECT_EQ(held->position(), beatsOf(30000));
    EXPECT_EQ(undo().undoActionName(), "Add Transient");

    drag(held.get(), beatsOf(35000.3));
    EXPECT_EQ(transients(), (Frames { 4, 22050, 35000, 44100 }));
    EXPECT_EQ(model->markerAtIndex(2), held.get());
    drag(held.get(), beatsOf(60000));
    EXPECT_EQ(transients(), (Frames { 4, 22050, 44100, 60000 })) << "past a neighbour, in order again";
    EXPECT_EQ(model->markerAtIndex(3), held.get());
    drag(held.get(), beatsOf(44100));
    EXPECT_EQ(transients(), (Frames { 4, 22050, 44100 })) << "onto another: one transient there";
    EXPECT_EQ(model->numberOfMarkers(), 3u);
    undo().undo();
    EXPECT_EQ(transients(), (Frames { 4, 22050, 44100, 60000 }));
    EXPECT_EQ(model->numberOfMarkers(), 4u);

    // Onto the start (the row stops a drag there): the start, on the first frame.
    drag(model->markerAtIndex(1), 0.0);
    EXPECT_EQ(transients(), (Frames { 0, 44100, 60000 }));
    EXPECT_EQ(model->numberOfMarkers(), 3u);
    EXPECT_EQ(model->markerAtIndex(0)->position(), 0.0);
    undo().undo();
    EXPECT_EQ(transients(), (Frames { 4, 22050, 44100, 60000 }));

    // Each step back to the file as it was read, and a redo of the add.
    undo().undo();
    undo().undo();
    EXPECT_EQ(transients(), (Frames { 4, 22050, 30000, 44100 }));
    undo().undo();
    EXPECT_EQ(transients(), (Frames { 4, 22050, 44100 }));
    EXPECT_EQ(model->numberOfMarkers(), 3u);
    undo().redo();
    EXPECT_EQ(transients(), (Frames { 4, 22050, 30000, 44100 }));
    EXPECT_EQ(model->numberOfMarkers(), 4u);

    // A loop without transients: its first marker comes with the start, so that it is a slice of
    // its own where it was placed.
    tagtest::Tags none;
    presenter->oneFileSelected(aiff("silent.aif", none).string());
    ASSERT_EQ(tagger()->numberOfTransients(), 0u);
    const foundation::Ref<TimelineMarker> first = press(beatsOf(11025));
    EXPECT_EQ(transients(), (Frames { 0, 11025 }));
    ASSERT_EQ(model->numberOfMarkers(), 2u);
    EXPECT_EQ(model->markerAtIndex(1), first.get());
    undo().undo();
    EXPECT_TRUE(transients().empty()) << "one step";
}

// Reading many files is long work in slices: the window gets its turns between them, sees the
// count, and a Cancel stops the reading after the file at hand, leaving no file selected.
TEST_F(PresenterTest, ReadingManyFilesGivesTheWindowTurnsAndStopsWhenCancelled)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        tagtest::Tags tags;
        tags.information = { "Loop", "Author " + std::to_string(i), "", "" };
        paths.push_back(aiff("loop" + std::to_string(i) + ".aif", tags).string());
    }
    ZTTaggingPresenter::setLongWorkTimes(0.0, 0.0);
    presenter->multipleFilesSelected(paths);
    EXPECT_EQ(document->currentTaggers().size(), 6u);
    EXPECT_EQ(view.progressShown, 6u);
    EXPECT_EQ(view.turns, 6u);
    EXPECT_EQ(document->taggingState(), ZTDocument::kSeveralFilesSelected);

    presenter->noFileSelected();
    view.turns = 0;
    view.onTurn = [this] {
        if (view.turns == 2)
            presenter->cancelLongWork();
    };
    for (const std::string& path : paths)
        document->removeTaggerForFileAtPath(path);
    presenter->multipleFilesSelected(paths);
    view.onTurn = nullptr;
    ZTTaggingPresenter::setLongWorkTimes(-1.0, -1.0);
    EXPECT_EQ(document->allTaggers().size(), 2u) << "the reading stopped after the file at hand";
    EXPECT_TRUE(document->currentTaggers().empty());
    EXPECT_EQ(document->taggingState(), ZTDocument::kNoFileSelected);
    EXPECT_FALSE(presenter->isDoingLongWork());
}

// A start the sound output refuses once is tried again and plays; refused twice, the preview
// stays stopped and says why in plain words, with no alert to take the keys and no code.
TEST_F(PresenterTest, APreviewStartRefusedOnceIsTriedAgainAndTwiceIsToldInWords)
{
    auto made = std::make_unique<tagtest::RefusingOutputDevice>();
    tagtest::RefusingOutputDevice& device = *made;
    ASSERT_EQ(AudioHardware::Shared().AddDevice(std::move(made)), noErr);
    configuration->setOutputDevice(tagtest::RefusingOutputDevice::kID);
    ASSERT_EQ(configuration->getOutputDevice(), tagtest::RefusingOutputDevice::kID);
    view.startsTransport = true;
    const fs::path file = aiff("loop.aif");
    presenter->oneFileSelected(file.string());
    const std::size_t reported = view.failures.size();

    struct Case {
        int refusals;
        bool plays;
    };
    for (const Case test : { Case { 1, true }, Case { 2, false }, Case { 0, true } }) {
        SCOPED_TRACE(test.refusals);
        presenter->stop();
        view.previewProblem = "before";
        device.refuse(test.refusals);
        const int tried = device.startsTried();
        presenter->play();
        EXPECT_EQ(presenter->isPlaying(), test.plays);
        EXPECT_EQ(configuration->playingTimeline(), test.plays);
        EXPECT_EQ(device.startsTried() - tried, std::min(test.refusals, 1) + 1) << "one more try, no more";
        if (test.plays) {
            EXPECT_EQ(view.previewProblem, "");
        } else {
            EXPECT_EQ(view.previewProblem,
                "The preview cannot play: the sound output did not start. Check that it is connected and not held "
                "by another program, then press Play again.");
        }
        EXPECT_EQ(view.failures.size(), reported) << "no alert";
        EXPECT_TRUE(dialogs.alerts().empty());
    }
    presenter->stop();
    configuration->setOutputDevice(1);
    AudioHardware::Shared().RemoveDevice(tagtest::RefusingOutputDevice::kID);
}

} // namespace
