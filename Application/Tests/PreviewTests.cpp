// The tagging window's preview through the real engine on the device without sound: the
// transport plays, pauses, resumes and stops; tempo, gain and key follow their controls and
// rules; a new number of beats plays the loop at the tempo it gives, with the clicks where the
// file has them (judged by aubioonset); transients that reach the playing loop leave it playing
// on in order; transients are markers of the timeline, edited with undo, and division and
// sensitivity detect them again, a slider drag being one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "Application/Tests/PreviewRecording.h"
#include "Application/Tests/TaggingWindowFixture.h"
#include "Application/ZTFileList.h"
#include "Application/ZTFileListTable.h"
#include "Application/ZTSlider.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTWindow.h"
#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Dravune/NSDrvTextField.h"
#include "Foundation/HostTime.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/GainUtilities.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"
#include "Verdanel/DoubleClickableDrvSlider.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/Rows/BasicMarkersRow.h"

namespace {

namespace fs = std::filesystem;
using Sender = ZTUIController::ValueSender;

class PreviewTest : public tagtest::TaggingWindowFixture {
protected:
    double displayPlayhead() const { return configuration->getDisplayPlayheadLocation(); }
    float masterValue(std::uint32_t parameter) const
    {
        return controller->model()->masterRow()->envelopeForParameterID(parameter)->envelopePointAtIndex(0)->value();
    }
    std::vector<std::int64_t> transients() const
    {
        std::vector<std::int64_t> values;
        for (const auto& t : tagger()->transients())
            values.push_back(t.sample);
        return values;
    }
    std::vector<double> markers() const
    {
        std::vector<double> positions;
        for (std::uint32_t i = 0; i < controller->model()->numberOfMarkers(); ++i)
            positions.push_back(controller->model()->markerAtIndex(i)->position());
        return positions;
    }
    foundation::UndoManager& undo() { return *document->undoManager(); }
    tagtest::Tags withTransients()
    {
        tagtest::Tags tags;
        tags.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 0 }, { 66150, 0 } };
        return tags;
    }
};

TEST_F(PreviewTest, PlaysPausesResumesWhereItPausedAndStopsBackAtTheStart)
{
    EXPECT_FALSE(find<QPushButton>("playButton")->isEnabled()) << "nothing to play yet";
    open({ writeLoop("loop.aif") });
    selectRows({ 0 });
    ASSERT_NE(controller->currentSection(), nullptr);
    EXPECT_TRUE(find<QPushButton>("playButton")->isEnabled());
    EXPECT_EQ(configuration->currentModel(), controller->model());
    EXPECT_DOUBLE_EQ(controller->currentSection()->duration(), 4.0);
    // Another song made current while the window was away gives way when the window is key again.
    auto other = LoopModel::create();
    configuration->setCurrentModel(other.get());
    QEvent become(QEvent::WindowActivate);
    QCoreApplication::sendEvent(controller->window(), &become);
    EXPECT_EQ(configuration->currentModel(), controller->model());

    controller->play();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(configuration->playingTimeline());
    ASSERT_TRUE(waitFor([&] { return displayPlayhead() > 1.0; }));
    // The timeline's playhead follows while it plays.
    ASSERT_TRUE(waitFor([&] { return controller->timeline()->playhead() > 0.5; }));

    controller->play();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(configuration->playingTimeline());
    const double paused = controller->pausedPlayhead();
    EXPECT_GT(paused, 1.0);
    EXPECT_LT(paused, 4.0) << "the display folds the loop";

    controller->play();
    EXPECT_DOUBLE_EQ(configuration->lastSetPlayheadLocation(), paused) << "resumes where it paused";
    ASSERT_TRUE(waitFor([&] { return configuration->getPlayheadLocation() > paused + 0.5; }));

    controller->stop();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(configuration->playingTimeline());
    EXPECT_EQ(controller->pausedPlayhead(), 0.0);
    EXPECT_EQ(configuration->getPlayheadLocation(), 0.0);
    EXPECT_EQ(controller->coordinator()->playhead(), 0.0);

    // Return goes back to the start; Shift+Return also starts a stopped preview and leaves a playing one playing.
    auto* window = dynamic_cast<ZTWindow*>(controller->window());
    ASSERT_NE(window, nullptr);
    controller->showWindow(); // the window's keys reach the controller of a shown window
    auto press
        = [&](Qt::KeyboardModifiers modifiers) { EXPECT_TRUE(window->performMnemonic(Qt::Key_Return, modifiers)); };
    controller->setPlayhead(2.0);
    press(Qt::NoModifier);
    EXPECT_EQ(controller->pausedPlayhead(), 0.0);
    EXPECT_FALSE(controller->isPlaying());
    press(Qt::ShiftModifier);
    EXPECT_TRUE(controller->isPlaying());
    press(Qt::ShiftModifier);
    EXPECT_TRUE(controller->isPlaying());
    controller->stop();

    // A negative playhead is the start; removing the file stops and disables the transport.
    controller->setPlayhead(-3.0);
    EXPECT_EQ(controller->pausedPlayhead(), 0.0);
    controller->play();
    selectRows({});
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(configuration->playingTimeline());
    EXPECT_FALSE(find<QPushButton>("playButton")->isEnabled());
}

TEST_F(PreviewTest, TempoGainAndKeyFollowTheirControlsAndRules)
{
    open({ writeLoop("loop.aif", [] {
        tagtest::Tags tags;
        tags.key = 50; // D
        return tags;
    }()) });
    selectRows({ 0 });
    auto* tempoField = find<NSDrvTextField>("tempoField");
    auto* tempoSlider = find<DoubleClickableDrvSlider>("tempoSlider");

    controller->changeTempo(Sender::kSlider, 119.6);
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 120.0f) << "a slider gives whole beats per minute";
    EXPECT_EQ(tempoField->text(), "120.000");
    EXPECT_FLOAT_EQ(masterValue(6), 120.0f);
    controller->changeTempo(Sender::kTextField, 119.6);
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 119.6f) << "a typed tempo stays as typed";
    EXPECT_NEAR(tempoSlider->doubleValue(), 119.6, 1e-4);
    EXPECT_FLOAT_EQ(controller->userSetTempo(), 119.6f);
    EXPECT_FLOAT_EQ(LoopPreferences::floatForKey(LoopDefaultTempoKey), 119.6f);
    controller->changeTempo(Sender::kNumber, 90.0);
    EXPECT_FLOAT_EQ(controller->userSetTempo(), 119.6f) << "a number leaves the user's tempo";
    controller->changeTempo(Sender::kNumber, 0.0);
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 90.0f) << "no tempo of 0";

    controller->changeGain(Sender::kSlider, 0.5);
    EXPECT_FLOAT_EQ(masterValue(0), taperGain(0.5f));
    EXPECT_EQ(find<NSDrvTextField>("gainField")->text(), QString::asprintf("%+.2f", taperGain(0.5f)));
    controller->changeGain(Sender::kTextField, -6.0);
    EXPECT_FLOAT_EQ(masterValue(0), -6.0f);
    EXPECT_NEAR(find<DoubleClickableDrvSlider>("gainSlider")->doubleValue(), untaperGain(-6.0f), 1e-6);
    EXPECT_FLOAT_EQ(LoopPreferences::floatForKey(LoopDefaultMasterGainKey), -6.0f);

    const struct {
        int number;
        int key;
    } keys[] = { { 60, 3 }, { 12, 12 }, { -1, 2 }, { 0, 0 }, { 57, 0 } };
    for (const auto& k : keys) {
        controller->changePlaybackKey(Sender::kNumber, k.number);
        EXPECT_EQ(controller->model()->key(), k.key) << k.number;
        EXPECT_EQ(find<QComboBox>("playbackKeyButton")->currentData().toInt(), k.key) << k.number;
        EXPECT_EQ(LoopPreferences::intForKey(LoopDefaultBaseKeyKey), k.key);
    }
    auto* keyButton = find<QComboBox>("playbackKeyButton");
    emit keyButton->activated(keyButton->findData(7));
    EXPECT_EQ(controller->model()->key(), 7);
    EXPECT_EQ(controller->userSetKey(), 7);

    // The file's own key (D: 5) and tempo, then back to the user's.
    controller->changeTempo(Sender::kSlider, 100.0);
    controller->switchPlaybackSettings();
    EXPECT_EQ(controller->model()->key(), 5);
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 120.0f);
    controller->switchPlaybackSettings();
    EXPECT_EQ(controller->model()->key(), 7);
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 100.0f);
}

TEST_F(PreviewTest, EightBeatsOfATwoSecondLoopPlayAt240WithTheClicksWhereTheFileHasThem)
{
    const fs::path file = writeLoop("loop.aif");
    open({ file });
    selectRows({ 0 });
    controller->changePlaybackKey(Sender::kNumber, 12);
    controller->changeNumberBeats(8);
    uitest::processEvents();
    EXPECT_FLOAT_EQ(controller->model()->tempo(), 240.0f);
    EXPECT_EQ(find<NSDrvTextField>("tempoField")->text(), "240.000");
    EXPECT_DOUBLE_EQ(controller->currentSection()->duration(), 8.0);
    EXPECT_DOUBLE_EQ(controller->coordinator()->timeline()->model()->tempo(), 240.0);

    tagtest::PreviewRecording recording(configuration->getEngine(), 4.0);
    controller->play();
    ASSERT_TRUE(recording.waitUntilFull());
    controller->stop();
    const fs::path rendered = folder / "rendered.wav";
    recording.writeWAV(rendered);

    const std::vector<double> source = tagtest::aubioOnsets(file);
    std::vector<double> heard = tagtest::aubioOnsets(rendered);
    ASSERT_GE(source.size(), 4u);
    // From the first click on: the silence before the preview started is not the loop's.
    ASSERT_GE(heard.size(), 6u);
    std::vector<double> sourceGaps, heardGaps;
    for (std::size_t i = 1; i < source.size(); ++i)
        sourceGaps.push_back(source[i] - source[i - 1]);
    for (std::size_t i = 1; i < heard.size(); ++i)
        heardGaps.push_back(heard[i] - heard[i - 1]);
    std::sort(sourceGaps.begin(), sourceGaps.end());
    std::sort(heardGaps.begin(), heardGaps.end());
    // Played at twice the speed the clicks would come twice as often.
    EXPECT_NEAR(heardGaps[heardGaps.size() / 2], sourceGaps[sourceGaps.size() / 2], 0.02);
    EXPECT_GT(heardGaps.front(), sourceGaps.front() * 0.8);
}

// The first buffer of a preview is heard once, and every frame after it once, in order, whatever reaches the
// playing loop before the second: the beats and transients of an untagged loop found in the background
// (held until then), or a transient the user adds. The device without sound runs each buffer when the test
// says, so that arrival falls between the first two buffers on any machine.
TEST_F(PreviewTest, TransientsReachingTheLoopAfterItsFirstBufferLeaveItPlayingOnInOrder)
{
    NullAudioDevice& device = AudioHardware::Shared().NullDevice();
    device.SetManual(true);
    const foundation::ScopeExit realTime([&] { device.SetManual(false); });
    controller->changeTempo(Sender::kNumber, 120.0);
    controller->changeGain(Sender::kNumber, 0.0);
    controller->changePlaybackKey(Sender::kNumber, ZTTaggingPresenter::kFilesOwnKey);

    const struct {
        const char* name;
        tagtest::Tags tags;
        std::function<void()> arrive;
    } cases[] = {
        { "found", {},
            [&] {
                controller->presenter().holdDetections(false);
                ASSERT_TRUE(waitFor([&] { return !tagger()->isDetectionPending(); }));
                uitest::processEvents();
                ASSERT_FALSE(tagger()->transients().empty());
            } },
        { "added", withTransients(),
            [&] {
                ASSERT_NE(controller->coordinator()->createMarkerAtPosition(1.5), nullptr);
                uitest::processEvents();
                ASSERT_EQ(tagger()->transients().size(), 5u);
            } },
    };
    const std::vector<std::int16_t> loop = tagtest::clicks();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("transients ") + c.name);
        controller->presenter().holdDetections(true);
        const fs::path path = writeLoop(std::string(c.name) + ".aif", c.tags);
        open({ path });
        selectRows({ list->indexOfFileAtPath(fs::weakly_canonical(path).string()) });
        ASSERT_NE(controller->currentSection(), nullptr);

        tagtest::PreviewRecording recording(configuration->getEngine(), 1.0);
        controller->play();
        ASSERT_TRUE(controller->isPlaying());
        device.RunCycle(foundation::hostTimeNow());
        ASSERT_EQ(recording.frames(), device.BufferFrameSize());
        c.arrive();
        while (!recording.full())
            device.RunCycle(foundation::hostTimeNow());
        controller->stop();
        controller->presenter().holdDetections(false);

        const std::vector<float> heard = recording.left();
        const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 1e-4f; });
        ASSERT_LT(first - heard.begin(), long(device.BufferFrameSize())) << "the loop starts in the first buffer";
        // From the first sound on, frame by frame, the loop as the file holds it.
        const auto played = std::size_t(heard.end() - first);
        std::size_t wrong = 0;
        while (wrong < played && std::fabs(first[long(wrong)] - loop[wrong % loop.size()] / 32768.0f) < 1e-3f)
            ++wrong;
        EXPECT_EQ(wrong, played) << "the loop's frame " << wrong << " is heard as " << first[long(wrong)];
    }
}

TEST_F(PreviewTest, TransientMarkersAreAddedMovedAndRemovedWithUndo)
{
    open({ writeLoop("loop.aif", withTransients()) });
    selectRows({ 0 });
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));

    // A marker where one is adds nothing.
    controller->setTransientType(1, 0, 2.0);
    EXPECT_EQ(markers().size(), 4u);

    // Clicking the marker row adds one through the coordinator, which asks the window.
    ASSERT_NE(controller->coordinator()->createMarkerAtPosition(1.5), nullptr);
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 22050, 33075, 44100, 66150 }));
    EXPECT_EQ(tagger()->transientTypeAtIndex(2), 1);
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 1.5, 2.0, 3.0 }));
    EXPECT_EQ(undo().undoActionName(), "Add Transient");
    EXPECT_TRUE(tagger()->isEdited());
    // The parser the engine slices by has the edited list.
    std::vector<loop::IFileParser::TransientStruct> engineList;
    tagger()->audioSource()->sourceRef()->getFile()->getFileParserRef()->getTransients(engineList);
    ASSERT_EQ(engineList.size(), 5u);
    EXPECT_EQ(engineList[2].mSamplePosition, 33075u);
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 22050, 44100, 66150 }));
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));

    // Dragging the second marker past the third: one change, the list sorted again.
    TimelineMarker* dragged = controller->model()->markerAtIndex(1);
    dragged->setPosition(2.5);
    foundation::NotificationCenter::defaultCenter().post(BasicMarkerDidChangeNotification, controller->model(),
        { { BasicMarkerDidChangeMarkerKey, foundation::Ref<TimelineMarker>(dragged) } });
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 44100, 55125, 66150 }));
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 2.0, 2.5, 3.0 }));
    EXPECT_EQ(undo().undoActionName(), "Move Transient");
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 22050, 44100, 66150 }));
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));

    // Dragged out of the row: removed.
    foundation::Ref<TimelineMarker> removed(controller->model()->markerAtIndex(3));
    ASSERT_TRUE(controller->shouldRemoveMarker());
    controller->model()->removeMarker(removed.get());
    controller->didRemoveMarker(removed.get());
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 22050, 44100 }));
    EXPECT_EQ(undo().undoActionName(), "Remove Transient");
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));

    EXPECT_THROW(controller->didCreateMarker(nullptr), std::exception);
}

// The loop's first slice plays from its first frame wherever the first transient lies (a
// detector puts a click at frame 0 a few frames late): that transient is the start marker at beat
// 0, which the mouse cannot move, and no marker reaches the loop's length.
TEST_F(PreviewTest, TheStartMarkerStaysOnTheFirstFrameAndNoMarkerReachesTheEnd)
{
    tagtest::Tags tags;
    tags.transients = { { 4, 0 }, { 22050, 0 }, { 44100, 0 }, { std::uint32_t(tagtest::kFrames), 0 } };
    open({ writeLoop("late start.aif", tags), writeLoop("rest first.aif", [] {
              tagtest::Tags rest;
              rest.transients = { { 22050, 0 }, { 44100, 0 } };
              return rest;
          }()) });
    selectRows({ 0 });
    const double length = controller->currentSection()->duration();
    const double lastFrame = double(tagtest::kFrames - 1) * length / double(tagtest::kFrames);
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, lastFrame }));
    EXPECT_FALSE(tagger()->isEdited()) << "shown, not changed";

    // Real presses on the marker row: the start marker does not follow a drag; another dragged
    // onto the start, or past it, becomes the start: one transient, on frame 0, where it was shown.
    BasicTimeline* timeline = controller->timeline();
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(timeline->markersRow(), nullptr);
    const ui::Rect row = timeline->markersRow()->frame();
    const float y = row.y + row.height / 2;
    auto x = [&](double beats) { return timeline->beatsToHorizontalOffset(beats); };
    auto mouse = [&](ui::Event::Type type, float at) {
        timeline->dispatchMouseEvent(ui::Event::mouseEvent(type, ui::Point { at, y }, 0, 1));
        uitest::processEvents();
    };
    ui::KeyboardState::overrideModifierFlags(0);
    mouse(ui::Event::Type::LeftMouseDown, x(0.0) + 1);
    mouse(ui::Event::Type::LeftMouseDragged, x(1.5));
    mouse(ui::Event::Type::LeftMouseUp, x(1.5));
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 4, 22050, 44100, std::int64_t(tagtest::kFrames) }));
    EXPECT_EQ(markers().front(), 0.0);
    EXPECT_FALSE(tagger()->isEdited());

    for (const float past : { 0.0f, -20.0f }) {
        SCOPED_TRACE(past);
        mouse(ui::Event::Type::LeftMouseDown, x(1.0));
        mouse(ui::Event::Type::LeftMouseDragged, x(0.5));
        mouse(ui::Event::Type::LeftMouseDragged, x(0.0) + past);
        mouse(ui::Event::Type::LeftMouseUp, x(0.0) + past);
        EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 44100, std::int64_t(tagtest::kFrames) }));
        EXPECT_EQ(markers(), (std::vector<double> { 0.0, 2.0, lastFrame }));
        EXPECT_EQ(undo().undoActionName(), "Move Transient");
        undo().undo();
        uitest::processEvents();
        EXPECT_EQ(transients(), (std::vector<std::int64_t> { 4, 22050, 44100, std::int64_t(tagtest::kFrames) }));
        EXPECT_EQ(markers(), (std::vector<double> { 0.0, 1.0, 2.0, lastFrame }));
    }
    ui::KeyboardState::overrideModifierFlags(std::nullopt);

    // A loop that rests before its first attack: a marker made in the rest is a slice of its
    // own, after the start; the marker the press made is the one kept, and one undo takes both back.
    selectRows({ 1 });
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 2.0 }));
    const foundation::Ref<TimelineMarker> made = controller->coordinator()->createMarkerAtPosition(0.5);
    ASSERT_NE(made, nullptr);
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 0, 11025, 44100 }));
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 0.5, 2.0 }));
    EXPECT_EQ(controller->model()->markerAtIndex(1), made.get());
    std::vector<loop::IFileParser::TransientStruct> engineList;
    tagger()->audioSource()->sourceRef()->getFile()->getFileParserRef()->getTransients(engineList);
    ASSERT_EQ(engineList.size(), 3u);
    EXPECT_EQ(engineList[0].mSamplePosition, 0u);
    EXPECT_EQ(engineList[1].mSamplePosition, 11025u);
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(transients(), (std::vector<std::int64_t> { 22050, 44100 }));
    EXPECT_EQ(markers(), (std::vector<double> { 0.0, 2.0 }));
}

// Markers added by clicking empty places of the marker row, released at once or dragged, after a
// drag, after undo and redo and after a new detection: each becomes the transient of the frame
// where it was placed, stays the marker the press holds, and the row answers every next press.
TEST_F(PreviewTest, MarkersAddedWithTheMouseAfterAnyEditLandWhereTheyWerePlaced)
{
    open({ writeLoop("loop.aif", withTransients()) });
    selectRows({ 0 });
    controller->showWindow();
    find<QTabWidget>("tabs")->setCurrentIndex(1);
    uitest::processEvents();
    BasicTimeline* timeline = controller->timeline();
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(timeline->markersRow(), nullptr);
    const ui::Rect row = timeline->markersRow()->frame();
    const float y = row.y + row.height / 2;
    const double length = controller->currentSection()->duration();
    ASSERT_GT(timeline->beatsToHorizontalOffset(1.0) - timeline->beatsToHorizontalOffset(0.0), 60.0f);
    auto event = [&](ui::Event::Type type, float at) { return ui::Event::mouseEvent(type, ui::Point { at, y }, 0, 1); };
    auto mouse = [&](ui::Event::Type type, float at) {
        timeline->dispatchMouseEvent(event(type, at));
        uitest::processEvents();
    };
    auto x = [&](double beats) { return timeline->beatsToHorizontalOffset(beats); };
    // Markers go where the pointer leaves them, on no grid: the frame a marker placed there stands for.
    controller->model()->setSnapping(false);
    controller->model()->setSnapToMarkers(false);
    auto frameOf = [&](double beats) { return std::int64_t(std::llround(beats * double(tagtest::kFrames) / length)); };
    auto frameAt
        = [&](float at) { return frameOf(timeline->positionFromEvent(*event(ui::Event::Type::LeftMouseDown, at))); };
    auto hasTransient = [&](std::int64_t frame) {
        const std::vector<std::int64_t> all = transients();
        return std::find(all.begin(), all.end(), frame) != all.end();
    };
    // The model holds one marker per transient, in order, each where its transient is shown.
    auto markersFollowTransients = [&]() -> ::testing::AssertionResult {
        const std::vector<double> shown = markers();
        const std::vector<std::int64_t> frames = transients();
        if (shown.size() != frames.size())
            return ::testing::AssertionFailure() << shown.size() << " markers for " << frames.size() << " transients";
        for (std::size_t i = 1; i < shown.size(); ++i)
            if (frameOf(shown[i]) != frames[i])
                return ::testing::AssertionFailure() << "marker " << i << " at " << shown[i] << " for " << frames[i];
        return ::testing::AssertionSuccess();
    };
    ui::KeyboardState::overrideModifierFlags(0);
    const foundation::ScopeExit modifiers([] { ui::KeyboardState::overrideModifierFlags(std::nullopt); });

    // A click, then a press that drags what it made, and once more after a marker was dragged.
    const struct {
        const char* after;
        std::function<void()> edit;
        double at;
        std::optional<double> dragTo;
    } cases[] = {
        { "nothing", [] {}, 1.37, std::nullopt },
        { "a click", [] {}, 2.61, 2.8 },
        { "a drag",
            [&] {
                mouse(ui::Event::Type::LeftMouseDown, x(1.0));
                mouse(ui::Event::Type::LeftMouseDragged, x(1.2));
                mouse(ui::Event::Type::LeftMouseUp, x(1.2));
            },
            0.43, std::nullopt },
        { "another drag", [] {}, 3.29, 3.55 },
        { "undo and redo",
            [&] {
                undo().undo();
                undo().redo();
                uitest::processEvents();
            },
            0.77, std::nullopt },
        { "a new detection",
            [&] {
                controller->changeTransientDivision(Sender::kPopUp, 8);
                uitest::processEvents();
            },
            1.81, 1.9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("a marker added after ") + c.after);
        c.edit();
        const std::size_t before = transients().size();
        const std::int64_t placed = frameAt(x(c.dragTo.value_or(c.at)));
        mouse(ui::Event::Type::LeftMouseDown, x(c.at));
        EXPECT_EQ(transients().size(), before + 1);
        EXPECT_TRUE(markersFollowTransients());
        if (c.dragTo)
            mouse(ui::Event::Type::LeftMouseDragged, x(*c.dragTo));
        mouse(ui::Event::Type::LeftMouseUp, x(c.dragTo.value_or(c.at)));
        EXPECT_EQ(transients().size(), before + 1);
        EXPECT_TRUE(hasTransient(placed)) << "placed on frame " << placed;
        EXPECT_TRUE(markersFollowTransients());
        EXPECT_TRUE(tagger()->isEdited());

        // The row answers: the new marker drags on with a press of its own.
        const std::vector<std::int64_t> now = transients();
        const auto index = std::size_t(std::find(now.begin(), now.end(), placed) - now.begin());
        ASSERT_LT(index, markers().size());
        const float from = x(markers()[index]);
        const std::int64_t moved = frameAt(from + 9);
        mouse(ui::Event::Type::LeftMouseDown, from);
        mouse(ui::Event::Type::LeftMouseDragged, from + 9);
        mouse(ui::Event::Type::LeftMouseUp, from + 9);
        EXPECT_TRUE(hasTransient(moved)) << "dragged on to frame " << moved;
        EXPECT_FALSE(hasTransient(placed));
        EXPECT_EQ(transients().size(), before + 1);
        EXPECT_TRUE(markersFollowTransients());
    }
}

// A loop opens with the whole of it in the view, however long, whether the Transients tab shows
// when it is chosen or later; Up and Down zoom wherever the focus is in the window, unless a
// control that moves by them holds it.
TEST_F(PreviewTest, ALoopOpensFittedToTheViewAndUpAndDownZoomWhereverTheFocusIs)
{
    auto* tabs = find<QTabWidget>("tabs");
    tagtest::Tags longLoop;
    longLoop.beats = 120;
    // Chosen before the window is on the screen, as files named at the start are.
    open({ writeLoop("sixty seconds.aif", longLoop), writeLoop("short.aif") });
    selectRows({ 1 });
    window->resize(1100, 700);
    controller->showWindow();
    tabs->setCurrentIndex(1);
    uitest::processEvents();
    BasicTimeline* timeline = controller->timeline();
    auto fitted = [&] {
        const double end = timeline->beatsToHorizontalOffset(controller->currentSection()->duration());
        return end <= timeline->bounds().width && end >= timeline->bounds().width - 42.0f;
    };
    EXPECT_TRUE(fitted()) << "at the first showing, " << timeline->pixelsPerBeat() << " pixels a beat";
    for (const int row : { 0, 1, 0 }) {
        tabs->setCurrentIndex(0);
        selectRows({ row });
        tabs->setCurrentIndex(1);
        uitest::processEvents();
        ASSERT_GT(timeline->bounds().width, 400.0f);
        EXPECT_TRUE(fitted()) << "row " << row << " at " << timeline->pixelsPerBeat() << " pixels a beat";
    }
    window->resize(700, 700);
    uitest::processEvents();
    EXPECT_TRUE(fitted()) << "and again when the window is narrowed";

    auto press = [&](int key) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        uitest::processEvents();
    };
    const float fit = timeline->pixelsPerBeat();
    // The division chosen by key, the focus on the timeline.
    controller->changeFocus(1);
    ASSERT_TRUE(uitest::triggerShortcut(*window, QKeySequence(Qt::Key_BracketRight)));
    uitest::processEvents();
    press(Qt::Key_Up);
    EXPECT_GT(timeline->pixelsPerBeat(), fit) << "Up after a division change by key";
    press(Qt::Key_Down);
    EXPECT_FLOAT_EQ(timeline->pixelsPerBeat(), fit) << "Down back to the fit, no further";
    // No focus at all: the window takes the keys.
    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
    press(Qt::Key_Up);
    EXPECT_GT(timeline->pixelsPerBeat(), fit) << "Up with no focus";
    press(Qt::Key_Down);
    EXPECT_FLOAT_EQ(timeline->pixelsPerBeat(), fit);
    // The file list moves by them instead, to the long loop, fitted.
    controller->changeFocus(2);
    press(Qt::Key_Down);
    EXPECT_EQ(list->tableView()->selectedRow(), 1);
    EXPECT_TRUE(fitted());
    // The Tags tab shows no timeline: nothing to zoom.
    tabs->setCurrentIndex(0);
    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
    const float shown = timeline->pixelsPerBeat();
    press(Qt::Key_Up);
    EXPECT_FLOAT_EQ(timeline->pixelsPerBeat(), shown);
    window->hide();
}

// Keys typed the instant after a click on the Transients tab, before any waiting event is handled,
// act on the timeline: the click hands it the keys, and "[" and "]" step from the division the
// last key chose though the pop-up shows it only later, up to the last division.
TEST_F(PreviewTest, KeysTypedAtOnceAfterAClickOnTheTransientsTabActOnTheTimeline)
{
    auto* tabs = find<QTabWidget>("tabs");
    open({ writeLoop("loop.aif") });
    selectRows({ 0 });
    controller->showWindow();
    uitest::processEvents();
    ASSERT_EQ(tagger()->transientDivision(), 0);
    // As the platform delivers a key: a control that claims it gets it, otherwise the window's shortcut.
    auto type = [&](int key, const char* text) {
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent claim(QEvent::ShortcutOverride, key, Qt::NoModifier, QString::fromLatin1(text));
        claim.ignore();
        QCoreApplication::sendEvent(focus, &claim);
        if (claim.isAccepted()) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
            QCoreApplication::sendEvent(focus, &press);
        } else {
            uitest::triggerShortcut(*window, QKeySequence(key));
        }
    };
    auto* author = find<QLineEdit>("authorField");
    const QString authorBefore = author->text();
    author->setFocus(Qt::MouseFocusReason);

    QTabBar* bar = tabs->tabBar();
    const QPointF at = bar->tabRect(1).center();
    for (const QEvent::Type kind : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent click(kind, at, bar->mapToGlobal(at), Qt::LeftButton,
            kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &click);
    }
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(window->focusWidget(), tabs->widget(1)->focusProxy()) << "the timeline has the keys at once";
    const struct {
        const char* keys;
        int division;
    } steps[] = { { "]]", 8 }, { "[", 4 }, { "]]]]]", 64 } };
    for (const auto& step : steps) {
        for (const char* key = step.keys; *key; ++key)
            type(*key == ']' ? Qt::Key_BracketRight : Qt::Key_BracketLeft, std::string(1, *key).c_str());
        EXPECT_EQ(tagger()->transientDivision(), step.division) << step.keys;
        uitest::processEvents();
        EXPECT_EQ(find<QComboBox>("transientDivisionButton")->currentData().toInt(), step.division) << step.keys;
    }
    EXPECT_EQ(author->text(), authorBefore) << "no key reached the field";
    window->hide();
}

TEST_F(PreviewTest, OneShotsTakeNoMarkersAndSeveralFilesNone)
{
    tagtest::Tags oneShot = withTransients();
    oneShot.fileType = 2;
    open({ writeLoop("a.aif", oneShot), writeLoop("b.aif", withTransients()) });
    selectRows({ 0 });
    EXPECT_FALSE(controller->shouldCreateMarker());
    EXPECT_NEAR(controller->currentSection()->durationSeconds(), 2.0, 1e-6);
    selectRows({ 0, 1 });
    EXPECT_EQ(controller->currentSection(), nullptr);
    EXPECT_FALSE(controller->shouldCreateMarker());
    EXPECT_FALSE(controller->shouldRemoveMarker());
    EXPECT_EQ(controller->coordinator()->createMarkerAtPosition(1.0), nullptr);
}

TEST_F(PreviewTest, DivisionAndSensitivityDetectAgainAndASliderDragIsOneUndoStep)
{
    open({ writeLoop("loop.aif") });
    selectRows({ 0 });
    uitest::processEvents();
    const int percentBefore = tagger()->transientDetectionPercent();

    controller->changeTransientDivision(Sender::kPopUp, 8);
    uitest::processEvents();
    EXPECT_EQ(tagger()->transientDivision(), 8);
    EXPECT_EQ(undo().undoActionName(), "Change Transient Division");
    // One slice on every eighth note of four beats.
    EXPECT_EQ(tagger()->numberOfTransients(), 8u);
    EXPECT_EQ(markers().size(), 8u);
    controller->selectNextTransientDivision();
    uitest::processEvents();
    EXPECT_EQ(tagger()->transientDivision(), 16);
    EXPECT_EQ(tagger()->numberOfTransients(), 16u);
    undo().undo();
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(tagger()->transientDivision(), 0);

    auto* slider = find<ZTSlider>("transientDetectionSlider");
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(ZTSensitivitySliderIsChangingNotification, slider);
    for (double value : { 10.0, 40.0, 80.0 }) {
        slider->setDoubleValue(value);
        slider->sendAction();
        uitest::processEvents();
        EXPECT_EQ(tagger()->transientDetectionPercent(), int(value));
    }
    center.post(ZTSensitivitySliderDidChangeNotification, slider);
    uitest::processEvents();
    EXPECT_EQ(tagger()->transientDetectionPercent(), 80);
    EXPECT_EQ(undo().undoActionName(), "Change Transient Sensitivity");
    undo().undo();
    uitest::processEvents();
    EXPECT_EQ(tagger()->transientDetectionPercent(), percentBefore) << "the whole drag is one step";
    EXPECT_EQ(slider->doubleValue(), percentBefore);
}

} // namespace
