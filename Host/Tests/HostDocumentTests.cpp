// The host's song document as the effect editing interface's host: every edit of effects is an
// undoable edit of the song and the engine; songs keep their effects across saving; and what the
// browser, search and recording interfaces ask of the document and the delegate.
#include <QCoreApplication>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"
#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/RowInstance.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/HostTime.h"
#include "Foundation/NotificationCenter.h"
#include "Host/HostController.h"
#include "Host/HostSongPresenter.h"
#include "Host/Tests/HostRig.h"
#include "Host/Tests/HostSongFiles.h"
#include "Middleman/MatchMaker.h"
#include "Morvena/EffectUtilities.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Documents/DocumentController.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"
#include "Zeltrix/CURL.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

namespace hosttest {
namespace {

using morvenatest::kDrive;
using morvenatest::kShape;

namespace fs = std::filesystem;

// Reads the file in raw binary, so two reads can be compared byte for byte. A file that cannot be
// opened gives an empty vector instead of an error, so callers need a path that exists.
std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Fixture for edits made straight through the document. Each helper that edits ends with
// endGesture(), because edits made before the same endGesture() fall into one undo step: a test
// that leaves it out merges its next edit with the previous one.
class HostDocumentEdits : public HostRig {
protected:
    // Adds an effect without going through the editor's chooser. The index -1 appends: two calls
    // with "A" then "B" give the order A, B. The returned pointer is raw and the local Ref ends
    // here, so it stays valid only as long as the document's side keeps the effect.
    LoopEffect* addDirect(LoopRow* target, const ComponentDescription& description, const std::string& name)
    {
        Ref<LoopEffect> effect = LoopEffect::create(name, description);
        document->performAddEffect(effect.get(), target, -1);
        endGesture();
        return effect.get();
    }
    // Ends the gesture after undoing, so that the checks that follow see the song and the engine
    // after the undo has been carried through and the next edit starts a step of its own.
    void undo()
    {
        document->undoManager()->undo();
        endGesture();
    }
    void redo()
    {
        document->undoManager()->redo();
        endGesture();
    }
    // From now on the device without sound runs only when the test runs it (playCycles); it runs
    // by itself again once the test is over.
    void runDeviceByHand() { AudioHardware::Shared().NullDevice().SetManual(true); }
    // Runs the device by hand, cycle by cycle, with the main thread's work after each.
    void playCycles(int cycles)
    {
        NullAudioDevice& device = AudioHardware::Shared().NullDevice();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            // The cycles follow each other without waiting, so a test counts on the number of
            // cycles and not on time gone by.
            // TheSongPlaysAndStopsAndAnEffectEditIsHeardWhileItPlays paces its cycles itself.
            device.RunCycle(foundation::hostTimeNow());
            endGesture();
        }
    }
    // The device is shared by the whole process, so a manual mode left on would stall the sound of
    // later tests. It is reset here because TearDown also runs when an ASSERT ends the test early,
    // and before the rig is taken down.
    void TearDown() override
    {
        AudioHardware::Shared().NullDevice().SetManual(false);
        HostRig::TearDown();
    }
    std::vector<std::string> effectNames(int index) const
    {
        std::vector<std::string> names;
        for (const auto& effect : row(index)->arrayWithEffects())
            names.push_back(effect->name());
        return names;
    }
};

TEST_F(HostDocumentEdits, AnEffectAddedFromTheChooserIsOneUndoableEditOfSongAndEngine)
{
    // The chooser adds to the row the editor is bound to, so the binding has to come first.
    editor->bindToRow(row(1));
    chooseAndAdd("Zorbek", "Chorus");
    endGesture();
    ASSERT_EQ(effectNames(1), (std::vector<std::string> { "Chorus" }));
    LoopEffect* chorus = row(1)->effectAtIndex(0);
    EXPECT_GT(chorus->parameters()->numberOfParameters(), 2u);
    EXPECT_EQ(engineEffectCount(1), 1u);
    EXPECT_TRUE(chorus->presetManager());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->undoManager()->undoActionName(), "Add Effect");
    EXPECT_EQ(editor->typeAheadItems(), QStringList { "Chorus" });

    // A parameter changed through the document, then everything taken back and done again.
    LoopParameter* depth = chorus->parameters()->parameterAtIndex(1);
    // Index 1 in the song's parameter list is read on the unit as 2: for this effect the two
    // numberings differ. The more-than-two check above keeps the index within the list.
    const float before = depth->value();
    document->performChangeEffectParameter(depth, depth->maximumValue());
    endGesture();
    EXPECT_EQ(valueOf(unitOf(chorus), 2), depth->maximumValue());
    // The first undo takes back the parameter change only, and the second takes away the effect
    // itself. With both gone the song is back at its starting state, so its edited mark must clear
    // too.
    undo();
    EXPECT_EQ(depth->value(), before);
    EXPECT_EQ(valueOf(unitOf(chorus), 2), before);
    undo();
    EXPECT_TRUE(effectNames(1).empty());
    EXPECT_EQ(engineEffectCount(1), 0u);
    EXPECT_FALSE(document->isDocumentEdited());
    // The chorus pointer is used again after this redo, so redoing must bring back the same
    // LoopEffect object and not a copy. The second redo then puts the maximum into the unit the
    // effect has now.
    redo();
    ASSERT_EQ(effectNames(1), (std::vector<std::string> { "Chorus" }));
    EXPECT_EQ(engineEffectCount(1), 1u) << "redone once, in the engine once";
    redo();
    EXPECT_EQ(valueOf(unitOf(chorus), 2), depth->maximumValue());
}

TEST_F(HostDocumentEdits, MovesAndRemovalsComeBackInPlaceWithTheirValues)
{
    LoopEffect* a = addDirect(row(0), kChorus, "A");
    LoopEffect* b = addDirect(row(0), kPresetUnit, "B");
    // The units are noted before the move so that the engine's order can be told by identity:
    // after B moves from index 1 to 0, the engine's first effect must be the very unit B had, not
    // a new one made for the occasion.
    const AudioUnit unitA = unitOf(a);
    const AudioUnit unitB = unitOf(b);
    document->performMoveEffect(b, row(0), 0);
    endGesture();
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "B", "A" }));
    EXPECT_EQ(configuration->matchMaker()->getTrackForRow(0)->getEffectAtIndex(0)->getAudioUnit(), unitB);
    undo();
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(configuration->matchMaker()->getTrackForRow(0)->getEffectAtIndex(0)->getAudioUnit(), unitA);

    // A value unlike the one B was added with, so that a unit rebuilt with its defaults would fail
    // the last check.
    document->performChangeEffectParameter(b->parameters()->parameterAtIndex(kDrive), 0.8f);
    endGesture();
    // Both effects go in one call and so come back in one undo, each at its old index. unitOf(b)
    // is asked again afterwards because the unit noted in unitB belongs to the time before the
    // removal.
    document->performRemoveEffects({ Ref<LoopEffect>(a), Ref<LoopEffect>(b) }, row(0));
    endGesture();
    EXPECT_TRUE(effectNames(0).empty());
    EXPECT_EQ(engineEffectCount(0), 0u);
    undo();
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(engineEffectCount(0), 2u);
    EXPECT_FLOAT_EQ(valueOf(unitOf(b), kDrive), 0.8f) << "the effect's stored values go back into its new unit";
}

TEST_F(HostDocumentEdits, AChosenPresetIsOneUndoableEdit)
{
    editor->bindToRow(row(0));
    chooseAndAdd("Testworks", "Preset Gain");
    endGesture();
    LoopEffect* effect = row(0)->effectAtIndex(0);
    ASSERT_TRUE(effect);
    // Adding from the chooser also stores which factory preset the unit starts with. Undoing a
    // later choice depends on it: without a recorded preset 0 there would be nothing to go back
    // to.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0))) << "the unit's preset was recorded";
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kDrive), 0.1f);

    Ref<EffectParameterCell> cell = EffectParameterCell::create();
    editor->willDisplayParameterCell(*cell, presetsOf(effect));
    // The popup starts with a heading, so a preset's number is its place less one: items[3],
    // "Harsh", is preset 2, the one that sets drive to 0.3. The reference points into the cell,
    // which has to outlive it.
    const auto& items = cell->popupItems();
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Factory Presets");
    EXPECT_EQ(items[3].title, "Harsh");
    // Ties the cell to its editor, column and item before the pick, so that selectPopup reaches
    // the right effect as a choice in the table would.
    cell->setTracking(editor.get(), EffectEditor::kParameterColumn, presetsOf(effect));
    cell->selectPopup(items[3]);
    endGesture();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kDrive), 0.3f);
    EXPECT_FLOAT_EQ(effect->parameters()->parameterAtIndex(kDrive)->value(), 0.3f);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Change Effect Preset");

    // One undo must restore the preset's number and the values that came with it, in the unit as
    // well as in the song's list. A number put back alone would leave drive at 0.3.
    undo();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kDrive), 0.1f);
    EXPECT_FLOAT_EQ(valueOf(unitOf(effect), kShape), 0.0f);
    EXPECT_FLOAT_EQ(effect->parameters()->parameterAtIndex(kDrive)->value(), 0.1f);
}

TEST_F(HostDocumentEdits, AutomationAndResetsAreUndoable)
{
    LoopEffect* effect = addDirect(row(2), kPresetUnit, "Gain");
    LoopParameter* drive = effect->parameters()->parameterAtIndex(kDrive);
    // Automating does two things as one edit: it marks the parameter as automated and gives the
    // row an envelope with a single point. The undo has to take back both, since a mark without an
    // envelope would leave the parameter with nothing to follow.
    document->performAutomateEffectParameter(effect, drive, 120.0f);
    endGesture();
    EXPECT_TRUE(drive->automated());
    ASSERT_TRUE(row(2)->envelopeForParameter(drive));
    EXPECT_EQ(row(2)->envelopeForParameter(drive)->numberOfEnvelopePoints(), 1u);
    undo();
    EXPECT_FALSE(drive->automated());
    EXPECT_FALSE(row(2)->envelopeForParameter(drive));

    // Both values are moved away from their defaults, drive 0.5 and shape 1.0, in one gesture.
    // Otherwise the reset would have nothing to change and its undo nothing to show.
    document->performChangeEffectParameter(drive, 0.9f);
    document->performChangeEffectParameter(effect->parameters()->parameterAtIndex(kShape), 3.0f);
    endGesture();
    // The start and end calls bracket the single resets, so that they become one step named "Reset
    // Effects". Both parameters are reset inside the pair, and one undo brings back 0.9 and 3.0
    // together.
    document->startResetEffects(document->model());
    EffectUtilities::resetParameterAtIndex(effect, kDrive);
    EffectUtilities::resetParameterAtIndex(effect, kShape);
    document->endResetEffects(document->model());
    endGesture();
    EXPECT_EQ(drive->value(), 0.5f);
    EXPECT_EQ(valueOf(unitOf(effect), kShape), 1.0f);
    EXPECT_EQ(document->undoManager()->undoActionName(), "Reset Effects");
    undo();
    EXPECT_EQ(drive->value(), 0.9f) << "one undo takes the whole reset back";
    EXPECT_EQ(valueOf(unitOf(effect), kShape), 3.0f);
}

// A failed edit leaves the song as it was and as edited as it was: unedited on its own, and in the
// same gesture as an edit that stands, one edit to undo.
TEST_F(HostDocumentEdits, AnEffectTheEngineCannotMakeLeavesTheSongAsItWasAndUnedited)
{
    // No unit can be made for subtype 9999, so adding this effect throws from inside the edit.
    // That is the point at which a half-made change could stay behind in the song, the engine or
    // the undo stack.
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, morvenatest::kWrapped, 0, 0 });
    EXPECT_THROW(document->performAddEffect(gone.get(), row(0), -1), std::exception);
    endGesture();
    EXPECT_TRUE(effectNames(0).empty());
    EXPECT_EQ(engineEffectCount(0), 0u);
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->isDocumentEdited()) << "a failed edit marks the song edited";

    // Now a good edit and a failing one share a gesture. The failure must take back its own part
    // only: the chorus, its edited mark and its undo step stay.
    Ref<LoopEffect> chorus = LoopEffect::create("Chorus", kChorus);
    document->performAddEffect(chorus.get(), row(0), -1);
    EXPECT_THROW(document->performAddEffect(gone.get(), row(0), -1), std::exception);
    endGesture();
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "Chorus" }));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->undoManager()->undoActionName(), "Add Effect");
    // This failure has a gesture to itself and must not leave an empty step on the stack. If it
    // did, the undo below would take back that step and the chorus would remain.
    EXPECT_THROW(document->performAddEffect(gone.get(), row(0), -1), std::exception);
    endGesture();
    undo();
    EXPECT_TRUE(effectNames(0).empty());
    EXPECT_FALSE(document->isDocumentEdited()) << "one undo takes the one edit back";
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(HostDocumentEdits, ASongKeepsItsEffectsAcrossSavingAndBindsThemOnce)
{
    LoopEffect* chorus = addDirect(row(0), kChorus, "Chorus");
    // An effect on the master row is saved next to one on a track, because the master row is
    // reached by its own accessor and not among the indexed rows checked here.
    addDirect(document->model()->masterRow(), kPresetUnit, "Master Gain");
    document->performChangeEffectParameter(chorus->parameters()->parameterAtIndex(1), 100.0f);
    endGesture();
    testsupport::TemporaryDirectory folder;
    const std::string path = (folder / "Song.tsong").string();
    document->writeSong(path);
    EXPECT_FALSE(document->isDocumentEdited());

    // Reading fills the model, and making the song current gives its effects their units, so the
    // engine is looked at after makeCurrent(). A count of 1 shows that the chorus was bound once
    // and that the first document's chorus is not still in the track.
    Ref<HostDocument> reopened = foundation::make<HostDocument>();
    reopened->readSong(path);
    reopened->makeCurrent();
    LoopRow* first = reopened->model()->rowAtIndex(0);
    ASSERT_EQ(first->numberOfEffects(), 1u);
    EXPECT_EQ(engineEffectCount(0), 1u);
    EXPECT_EQ(reopened->model()->masterRow()->numberOfEffects(), 1u);
    EXPECT_EQ(valueOf(unitOf(first->effectAtIndex(0)), 2), 100.0f);
    EXPECT_EQ(reopened->fileName(), path);

    // The text starts with the signature of a binary property list, so a check of the first bytes
    // alone would accept it. The reader has to fail on what follows and throw.
    testsupport::writeTextFile(folder / "Damaged.tsong", "bplist00 not a song");
    Ref<HostDocument> damaged = foundation::make<HostDocument>();
    EXPECT_THROW(damaged->readSong((folder / "Damaged.tsong").string()), std::exception);
    reopened->close();
}

// Songs of 16 and 20 MB, sixty automated tracks, crossed the count of values the reader once allowed: saved
// without a word, they never opened again. A song of sixty tracks is opened and given an effect, its tracks
// automated until it takes 16, then 20 MB, and saved by Ctrl+S's action each time: it opens again, point for
// point, with its effect.
TEST_F(HostDocumentEdits, LargeAutomatedSongsSavedWithCtrlSOpenAgain)
{
    testsupport::TemporaryDirectory folder;
    const fs::path path = folder / "Edge.tsong";
    // The song starts with a single point on each of its sixty tracks and grows inside the loop.
    // It is opened from disk first so that the save action has a file to write to and does not ask
    // for a name.
    hosttest::writeSongFile(path, *hosttest::automatedSong(60, 1));
    document->readSong(path.string());
    document->makeCurrent();
    addDirect(row(0), kChorus, "Chorus");
    int points = 1;
    for (const int megabytes : { 16, 20 }) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        // Points per track that make a song of about that many MB.
        const int wanted = 100 + 305 * megabytes;
        // For 16 MB wanted is 100 + 305 * 16 = 4980 points a track, and for 20 MB 6200, which over
        // sixty tracks makes 298,800 and 372,000 points. The call takes the count already there,
        // so the second round extends the first one's envelopes.
        hosttest::automate(*document->model(), points, wanted);
        points = wanted;
        // A failed save shows up as an alert and not as an exception here, so the number of alerts
        // before the action is compared with the number after it.
        const std::size_t alerts = dialogs.alerts().size();
        document->performAction("saveDocument:", nullptr);
        endGesture();
        ASSERT_EQ(dialogs.alerts().size(), alerts) << dialogs.alerts().back().message;
        // Guards the estimate above: if the format became more compact, the song would fall below
        // the size under test and the rest would prove nothing about large songs.
        EXPECT_GT(fs::file_size(path), std::uintmax_t(megabytes) * 1024 * 1024);

        Ref<HostDocument> reopened = foundation::make<HostDocument>();
        ASSERT_NO_THROW(reopened->readSong(path.string()));
        EXPECT_EQ(hosttest::automationFault(*reopened->model(), 60, points), "");
        EXPECT_EQ(reopened->model()->rowAtIndex(0)->numberOfEffects(), 1u);
        reopened->close();
    }
}

TEST_F(HostDocumentEdits, EveryDoorIntoASaveAsksBeforeWritingOverASongChangedOnDisk)
{
    testsupport::TemporaryDirectory folder;
    const fs::path path = folder / "Song.tsong";
    document->writeSong(path.string());
    // The edit comes after the save, so the document has something to lose when the file on disk
    // is replaced as well. Both sides now differ from what was last written.
    addDirect(row(0), kChorus, "Chorus");
    // Another program saves its own song there: a song of one track.
    hosttest::writeSongOfTracks(path, 1);
    // The other program's bytes are the reference for the whole test: wherever the answer was to
    // cancel, the file must still equal them exactly.
    const auto theirs = fileBytes(path);
    const std::string question = "\u201cSong.tsong\u201d was changed by another program";
    auto asked = [&] { return !dialogs.alerts().empty() && dialogs.alerts().back().title == question; };

    // Ctrl+S, Escape at the question: nothing written, the edit kept.
    dialogs.cancelAlert();
    // Answers are queued before the action that asks, because the question is put and answered
    // within the call.
    document->performAction("saveDocument:", nullptr);
    EXPECT_TRUE(asked());
    EXPECT_TRUE(fileBytes(path) == theirs);
    EXPECT_TRUE(document->isDocumentEdited());

    // The close question's Save, then Cancel: nothing written and the window stays. The same from Quit.
    std::optional<bool> mayClose;
    // Two questions follow one another, so two answers are queued. The default button of the
    // first, the close question, is Save; the default of the second, about the changed file, is
    // Cancel. Their order decides which question gets which answer.
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    // The answer comes through a callback. The optional tells a refusal apart from a callback that
    // has not run: an unset value is not equal to false, so a missing answer fails the check.
    document->canCloseDocument([&](bool answer) { mayClose = answer; });
    endGesture();
    EXPECT_EQ(mayClose, false);
    EXPECT_TRUE(asked());
    EXPECT_TRUE(fileBytes(path) == theirs);
    auto& documents = ui::DocumentController::shared();
    // closeAllDocuments() asks the documents registered with the shared controller, so the song
    // has to be in it for this step. It is taken out again afterwards because the controller
    // outlives the test.
    documents.addDocument(document.get());
    std::optional<bool> quit;
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    documents.closeAllDocuments([&](bool answer) { quit = answer; });
    endGesture();
    documents.removeDocument(document.get());
    EXPECT_EQ(quit, false);
    EXPECT_FALSE(document->isClosed());
    EXPECT_TRUE(fileBytes(path) == theirs);

    // Save Anyway writes the window's song; saved by the window, the file asks nothing next time.
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    mayClose.reset();
    document->canCloseDocument([&](bool answer) { mayClose = answer; });
    endGesture();
    EXPECT_EQ(mayClose, true);
    // The other program's song has one track, so the number of rows tells whose song is on disk
    // now. The effect shows that the unsaved edit went with it.
    ASSERT_EQ(hosttest::readSongFile(path)->numberOfRows(), document->model()->numberOfRows());
    EXPECT_EQ(hosttest::readSongFile(path)->rowAtIndex(0)->numberOfEffects(), 1u);
    const std::size_t questions = dialogs.alerts().size();
    // Only the time of the file moves and its bytes stay the same. The document must therefore not
    // take a later time by itself for a change, or each tool that touches files would raise the
    // question.
    testsupport::markModifiedLater(path);
    document->performAction("saveDocument:", nullptr);
    EXPECT_EQ(dialogs.alerts().size(), questions) << "a file only touched is not a change";
    EXPECT_EQ(document->diskChange(), HostDocument::DiskChange::None);

    // Moved away: asked about as well; Save Again writes it at its place.
    fs::rename(path, folder / "Moved.tsong");
    EXPECT_EQ(document->diskChange(), HostDocument::DiskChange::Gone);
    // At this question the alternate button is Save Again. The file is written at its old path,
    // and the renamed copy in the same folder does not count as the song's file.
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    document->performAction("saveDocument:", nullptr);
    EXPECT_EQ(dialogs.alerts().back().title, "\u201cSong.tsong\u201d was moved or deleted");
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(HostDocumentEdits, ANoiseGateShowsAndPlaysTheReleaseItSavedAfterReopening)
{
    // The song keeps what a wrapped effect's unit takes, its fader positions; the panel shows the values they
    // stand for. A fresh gate's Release of 3 ms is position 1 in the song, and a Release typed in stays what
    // it shows and what the effect runs through saving and opening again.
    editor->bindToRow(document->model()->masterRow());
    chooseAndAdd("Zorbek", "Noise Gate");
    endGesture();
    LoopEffect* gate = document->model()->masterRow()->effectAtIndex(0);
    ASSERT_TRUE(gate);
    LoopParameter* release = nullptr;
    // The parameter is found by its name, so the test does not depend on its place in the list.
    // The ASSERT below stops the test if no name matches.
    for (std::uint32_t i = 0; i < gate->parameters()->numberOfParameters(); ++i)
        if (gate->parameters()->parameterAtIndex(i)->name() == "Release [ms]")
            release = gate->parameters()->parameterAtIndex(i);
    ASSERT_TRUE(release);
    const std::string column = EffectEditor::kParameterColumn;
    // What the panel's box shows (as the song stands, and as the unit runs) and what the effect runs on.
    auto shown = [&](EffectEditor& panel, LoopEffect* effect, LoopParameter* parameter) {
        return std::vector<float> { panel.getTextBoxValueForTableColumn(column, parameter),
            EffectUtilities::getTextBoxValueForParameter(effect, parameter) };
    };
    // Asks the engine's own effect, by parameter ID and not by list index, so a song that shows
    // the right value while the unit runs on another is caught.
    auto runs = [&](LoopEffect* effect, LoopParameter* parameter) {
        return EffectUtilities::engineEffect(effect)->getTextBoxValueForParameter(parameter->parameterID());
    };
    EXPECT_EQ(release->value(), 1.0f) << "the fader position of 3 ms";
    EXPECT_EQ(shown(*editor, gate, release), (std::vector<float> { 3.0f, 3.0f }));
    EXPECT_EQ(runs(gate, release), 3.0f);

    // 150 ms typed into the box.
    editor->setObjectValue(
        QVariant(editor->getParameterValueFromTextBoxValue(150.0f, column, release)), column, release);
    endGesture();
    // The typed 150 ms is turned into a fader position before it is stored. Position 1 stands for
    // 3 ms and position 50 for 150 ms, so storing the typed number itself would put 150 here and
    // shift the release.
    EXPECT_EQ(release->value(), 50.0f);
    EXPECT_EQ(shown(*editor, gate, release), (std::vector<float> { 150.0f, 150.0f }));
    EXPECT_EQ(runs(gate, release), 150.0f);

    testsupport::TemporaryDirectory folder;
    const std::string path = (folder / "Gate.tsong").string();
    document->writeSong(path);
    Ref<HostDocument> reopened = foundation::make<HostDocument>();
    reopened->readSong(path);
    reopened->makeCurrent();
    // The editor follows the reopened song: first its model, then a row of that model. The
    // column's conversions go through the editor, so it must not stay bound to the first
    // document's effect.
    editor->bindToModel(reopened->model());
    editor->bindToRow(reopened->model()->masterRow());
    LoopEffect* again = reopened->model()->masterRow()->effectAtIndex(0);
    ASSERT_TRUE(again);
    // Uses the parameter's ID as an index, which holds for this effect as its list is laid out.
    // The name is checked next, so a changed layout stops the test here and not with a puzzling
    // value.
    LoopParameter* saved = again->parameters()->parameterAtIndex(release->parameterID());
    ASSERT_EQ(saved->name(), "Release [ms]");
    EXPECT_EQ(saved->value(), 50.0f);
    EXPECT_EQ(shown(*editor, again, saved), (std::vector<float> { 150.0f, 150.0f }));
    EXPECT_EQ(runs(again, saved), 150.0f);
    // The editor goes back to the first song's model before the reopened document closes, so that
    // it is not left bound to a closed song.
    editor->bindToModel(document->model());
    reopened->close();
}

TEST_F(HostDocumentEdits, NoValueThatIsNotFiniteEntersTheSongFromAnyPath)
{
    using morvenatest::kDelay;
    using morvenatest::kRate;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    LoopEffect* gain = addDirect(document->model()->masterRow(), kPresetUnit, "Gain");
    // Finds the effect's own editor ahead of time, as one of the ways in below opens it and moves
    // its controls.
    editor->effectChooser()->findCustomUIForEffect(gain);
    editor->reloadOutline();
    // The handle is taken once and used in all the ways in, so none of them may make the effect a
    // new unit: the bad values would then go to the old one.
    AudioUnit unit = unitOf(gain);
    ASSERT_TRUE(unit);
    LoopParameterList* list = gain->parameters();
    // The unit goes wrong: it reports values that are no numbers.
    auto breakUnit = [&] {
        // Sets the values on the unit itself, past the document. AudioUnitSetParameter tells no
        // parameter listeners, so the song learns of them only when it reads the unit back. One
        // NaN and an infinity of each sign cover the three kinds of value that are not finite.
        AudioUnitSetParameter(unit, kDrive, kAudioUnitScope_Global, 0, kNaN, 0);
        AudioUnitSetParameter(unit, kRate, kAudioUnitScope_Global, 0, kInfinity, 0);
        AudioUnitSetParameter(unit, kDelay, kAudioUnitScope_Global, 0, -kInfinity, 0);
    };
    const struct {
        const char* path;
        std::function<void()> enter;
    } paths[] = {
        { "a factory preset",
            [&] {
                breakUnit();
                // Choosing a preset makes the song take over the unit's values, and the unit has
                // just been broken. What the preset does not set itself would come back as NaN or
                // infinity.
                presetsOf(gain)->setCurrentPreset(LoopEffect::Preset(std::int32_t(2)));
            } },
        { "the unit's state read back",
            [&] {
                breakUnit();
                EffectUtilities::reloadParametersFromAU(gain);
            } },
        { "a move in the effect's own editor",
            [&] {
                EffectUtilities::showCustomUI(gain);
                for (AudioUnitParameterID id : { kDrive, kRate, kDelay }) {
                    const AudioUnitParameter parameter { unit, id, kAudioUnitScope_Global, 0 };
                    // AUParameterSet, unlike the plain setter, notifies listeners, as a control in
                    // the effect's own window does. The values therefore reach the song through
                    // the listener and not by a read of the unit.
                    AUParameterSet(nullptr, nullptr, &parameter, id == kDrive ? kNaN : kInfinity, 0);
                }
                // Then a finite move of another control: once the song has it, the listeners have handed
                // over the moves before it.
                const float shape = list->parameterAtIndex(kShape)->value() == 1.0f ? 2.0f : 1.0f;
                const AudioUnitParameter shapeParameter { unit, kShape, kAudioUnitScope_Global, 0 };
                AUParameterSet(nullptr, nullptr, &shapeParameter, shape, 0);
                // Listener calls arrive later, so the wait runs the main thread's work on each try
                // by ending the gesture. It ends when the finite move is in the song.
                EXPECT_TRUE(testsupport::waitUntil([&] {
                    endGesture();
                    return list->parameterAtIndex(kShape)->value() == shape;
                }));
            } },
        { "typed values",
            [&] {
                document->performChangeEffectParameter(list->parameterAtIndex(kDrive), kNaN);
                document->performChangeEffectParameter(list->parameterAtIndex(kRate), kInfinity);
                document->performChangeEffectParameter(list->parameterAtIndex(kDelay), -kInfinity);
            } },
        { "automation",
            [&] {
                breakUnit();
                EffectUtilities::reloadParametersFromAU(gain);
                // A bad value enters twice here: the broken unit is read back, then the new
                // envelope is asked to start at NaN.
                document->performAutomateEffectParameter(gain, list->parameterAtIndex(kDelay), kNaN);
            } },
    };
    testsupport::TemporaryDirectory folder;
    // The ways in run one after another on the same effect, so each starts from what the one
    // before it left. The checks look at the whole parameter list, not only at the three
    // parameters that were set.
    for (const auto& entry : paths) {
        SCOPED_TRACE(entry.path);
        entry.enter();
        endGesture();
        for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i) {
            EXPECT_TRUE(std::isfinite(list->parameterAtIndex(i)->value())) << i;
            EXPECT_TRUE(std::isfinite(list->parameterAtIndex(i)->tempoAtLinkTime())) << i;
        }
        const std::string path = (folder / (std::string(entry.path) + ".tsong")).string();
        // A value that slipped through would be written to the file, so the song is saved and read
        // back too. The reader is the second judge, after the isfinite checks above.
        ASSERT_NO_THROW(document->writeSong(path));
        Ref<HostDocument> reopened = foundation::make<HostDocument>();
        ASSERT_NO_THROW(reopened->readSong(path)) << "a song the program saved opens again";
        EXPECT_EQ(reopened->model()->masterRow()->numberOfEffects(), 1u);
        reopened->close();
        // Hands the engine back to the first document before the next way in, which needs the
        // effect's unit at work.
        document->makeCurrent();
    }
    EXPECT_EQ(list->parameterAtIndex(kRate)->value(), list->parameterAtIndex(kRate)->maximumValue())
        << "an infinity stands for the end of the range";
}

// A tone of the seconds at the rate as a 16-bit stereo file.
static void writeTone(const std::filesystem::path& file, double seconds, double rate, double level)
{
    // The frame count is cut to a whole number: 12 s at 48000 Hz gives 576,000 frames, and twice
    // as many samples, because each value is pushed once for the left channel and once for the
    // right.
    const std::uint32_t frames = std::uint32_t(seconds * rate);
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The level is a share of full scale and must stay within 0 to 1, as more would not fit
        // into 16 bits. A level of 0.5 peaks near 16384.
        const auto sample = std::int16_t(std::lround(level * 32767.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        samples.push_back(sample);
        samples.push_back(sample);
    }
    std::ofstream out(file, std::ios::binary);
    // Writes the lowest byte first, as WAVE files want it, whatever the machine's own byte order:
    // put(0x1234, 2) writes 34 and then 12.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            out.put(char((value >> (8 * b)) & 0xFF));
    };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk with
    // its head, and 8 of the data chunk's head, 36 in all, and then the samples.
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    // The format chunk holds 16 bytes: PCM (1), two channels, the rate, bytes per second, bytes
    // per frame and bits per sample. A frame is two samples of two bytes, hence the 4 here and in
    // rate * 4. These have to change together if the sample format does.
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(std::uint32_t(rate), 4);
    put(std::uint32_t(rate) * 4, 4);
    put(4, 2);
    put(16, 2);
    out.write("data", 4);
    put(dataBytes, 4);
    for (std::int16_t sample : samples)
        put(std::uint16_t(sample), 2);
}

TEST_F(HostDocumentEdits, TheSongPlaysAndStopsAndAnEffectEditIsHeardWhileItPlays)
{
    NullAudioDevice& device = AudioHardware::Shared().NullDevice();
    device.SetManual(true);
    testsupport::TemporaryDirectory folder;
    // The tone is written at the device's own rate and is far longer than the stretches played
    // below, so its end cannot be mistaken for the lowered level.
    writeTone(folder / "tone.wav", 12.0, device.NominalSampleRate(), 0.5);
    Ref<AudioSource> tone = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(
        loop::fileURLOfPath(folder / "tone.wav"), false);
    ASSERT_TRUE(tone);
    // A recorded source goes to the selected row, so the selection is cleared first and row 0
    // alone is chosen. The effect added below sits on the same row and so acts on the tone.
    document->model()->deselectAllRows();
    row(0)->setSelected(true);
    document->performAddRecordedSource(tone.get(), 0.0);
    LoopEffect* eq = addDirect(row(0), { kAudioUnitType_Effect, 173, morvenatest::kWrapped, 0, 0 }, "Brosk EQ");
    LoopParameter* level = nullptr;
    for (std::uint32_t i = 0; i < eq->parameters()->numberOfParameters(); ++i)
        if (eq->parameters()->parameterAtIndex(i)->name().find("Master Level") != std::string::npos)
            level = eq->parameters()->parameterAtIndex(i);
    ASSERT_TRUE(level);

    // The device plays as time goes by; the level of what it played over the last half second.
    auto play = [&](double seconds) {
        const UInt32 frames = device.BufferFrameSize();
        const double rate = device.NominalSampleRate();
        // At 48000 Hz and 512 frames, play(1.5) runs 140 cycles and measures the last 46. For a
        // stretch shorter than half a second the start of the measured part falls below zero, so
        // the whole stretch counts.
        const auto cycles = int(seconds * rate / frames);
        double sum = 0.0;
        std::size_t counted = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            // Each cycle waits for a time reckoned from the start and not from the cycle before,
            // so a late wake-up does not add up over the run.
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(1e6 * cycle * frames / rate)));
            device.RunCycle(foundation::hostTimeNow());
            endGesture();
            if (cycle >= cycles - int(0.5 * rate / frames))
                for (Float32 sample : device.LastCycle()) {
                    sum += double(sample) * sample;
                    ++counted;
                }
        }
        // The root mean square of the measured samples, or 0 when there were none. A sine of level
        // 0.5 gives about 0.35, well clear of the 0.1 asked for below.
        return counted ? std::sqrt(sum / double(counted)) : 0.0;
    };
    EXPECT_LT(play(0.3), 0.01) << "nothing plays before Play";
    ASSERT_TRUE(document->respondsToAction("togglePlaying:"));
    document->performAction("togglePlaying:", nullptr);
    EXPECT_TRUE(document->isPlaying());
    const double before = play(1.5);
    EXPECT_GT(before, 0.1) << "the tone plays";

    document->performChangeEffectParameter(level, level->minimumValue());
    // Only the second half of this second is measured, which leaves the first half for the change
    // to reach the engine and for any smoothing to run out.
    const double after = play(1.0);
    EXPECT_LT(after, before * 0.2) << "the lowered level is heard at once: " << before << " then " << after;

    EXPECT_GT(document->playhead(), 0.0);
    document->performAction("togglePlaying:", nullptr);
    EXPECT_FALSE(document->isPlaying());
    device.SetManual(false);
}

TEST_F(HostDocumentEdits, ABrowserPreviewNeverMovesTheSongsPlayhead)
{
    runDeviceByHand();
    testsupport::TemporaryDirectory folder;
    browsertest::writeClickLoop(folder / "kick.aif", {}); // four beats
    const std::string kick = (folder / "kick.aif").string();
    // A place other than the song's start, so that a playhead moved by the preview can be told
    // from one that stayed.
    document->setPlayhead(2.0);

    // The browser's preview runs the engine's playhead from the loop's start.
    ASSERT_TRUE(configuration->setPreview(zeltrix::CURL(kick).getURLString()));
    configuration->startPreview();
    playCycles(200);
    ASSERT_TRUE(configuration->isPreviewing());
    // The precondition of the next check: the engine's playhead has to have left 2.0, or an
    // unmoved song playhead would say nothing. The document answers with its own place while the
    // preview uses the engine's.
    ASSERT_GT(std::abs(configuration->getPlayheadLocation() - 2.0), 0.5) << "the preview ran";
    EXPECT_EQ(document->playhead(), 2.0);
    // A loop dropped meanwhile lands at the song's playhead, and the stop leaves it there.
    HostSongPresenter presenter(document.get());
    // Row 1 of the presenter is the pattern's first track, index 0. A result that tests false
    // means that the drop went well.
    ASSERT_FALSE(presenter.dropFiles(1, { kick }));
    auto* section = dynamic_cast<AudioSection*>(document->selectedPattern()->rowInstanceAtIndex(0)->objectAtIndex(0));
    ASSERT_TRUE(section);
    EXPECT_DOUBLE_EQ(section->position(), 2.0);
    // The stop is followed by a few cycles, so that the engine has run after it before the
    // playhead is read again.
    configuration->stopPreview();
    playCycles(4);
    EXPECT_EQ(document->playhead(), 2.0);

    // The song plays from its own playhead, and stays where it stops.
    document->performAction("togglePlaying:", nullptr);
    ASSERT_TRUE(document->isPlaying());
    const double started = document->playhead();
    // The start has a small tolerance because the place now comes from the playing engine and not
    // from the stored number.
    EXPECT_NEAR(started, 2.0, 0.01);
    playCycles(20);
    const double playing = document->playhead();
    EXPECT_GT(playing, started);
    document->performAction("togglePlaying:", nullptr);
    EXPECT_FALSE(document->isPlaying());
    // No cycle runs between reading the playhead and stopping, since the device is run by hand.
    // The place can therefore be compared exactly.
    EXPECT_DOUBLE_EQ(document->playhead(), playing);
    // A preview after the stop leaves that place too.
    configuration->startPreview();
    playCycles(50);
    configuration->stopPreview();
    EXPECT_DOUBLE_EQ(document->playhead(), playing);
}

// A song that plays stops where it stands when another song becomes current (its window chosen),
// as it does on its own stop: back in it, a drop lands there and Play starts there.
TEST_F(HostDocumentEdits, ASongStoppedByAnotherBecomingCurrentKeepsItsPlace)
{
    runDeviceByHand();
    testsupport::TemporaryDirectory folder;
    browsertest::writeClickLoop(folder / "kick.aif", {});
    Ref<HostDocument> other = foundation::make<HostDocument>();
    // Both ways of stopping must leave the song at the same place, so the second round differs
    // only in pressing Play before the other song comes forward.
    for (const bool ownStop : { false, true }) {
        SCOPED_TRACE(ownStop ? "stopped with Play first" : "stopped by the other song");
        document->setPlayhead(1.0);
        document->performAction("togglePlaying:", nullptr);
        ASSERT_TRUE(document->isPlaying());
        playCycles(40);
        const double stood = document->playhead();
        ASSERT_GT(stood, 1.5) << "the song played on";
        if (ownStop)
            document->performAction("togglePlaying:", nullptr);
        // Becoming key makes the other song current, which takes the engine from the first. The
        // first must note its place before the engine's playhead belongs to the other song.
        other->becomeKey();
        EXPECT_FALSE(document->isPlaying());
        EXPECT_DOUBLE_EQ(document->playhead(), stood);
        // The other song plays and stops meanwhile, elsewhere.
        other->performAction("togglePlaying:", nullptr);
        playCycles(20);
        other->performAction("togglePlaying:", nullptr);

        document->becomeKey();
        EXPECT_DOUBLE_EQ(document->playhead(), stood);
        HostSongPresenter presenter(document.get());
        ASSERT_FALSE(presenter.dropFiles(1, { (folder / "kick.aif").string() }));
        RowInstance* track = document->selectedPattern()->rowInstanceAtIndex(0);
        // Each round drops one more loop onto the same track, so the newest is looked up as the
        // last object and not at index 0.
        auto* section = dynamic_cast<AudioSection*>(track->objectAtIndex(track->numberOfObjects() - 1));
        ASSERT_TRUE(section);
        EXPECT_DOUBLE_EQ(section->position(), stood);
        document->performAction("togglePlaying:", nullptr);
        ASSERT_TRUE(document->isPlaying());
        EXPECT_NEAR(document->playhead(), stood, 0.01) << "Play starts where the song stood";
        // Leaves the song stopped: the action is a toggle, and the next round's first press must
        // start the song, not stop it.
        document->performAction("togglePlaying:", nullptr);
    }
    other->close();
}

TEST_F(HostDocumentEdits, AnswersWhatTheBrowserAndRecordingInterfacesAsk)
{
    // The questions go through the interface's pointer, so it is the interface's answers that are
    // compared with the document's own.
    LoopHostDocument* asked = document.get();
    EXPECT_EQ(LoopSongDocument::of(document->model()), static_cast<LoopSongDocument*>(document.get()));
    EXPECT_EQ(asked->model(), document->model());
    EXPECT_EQ(asked->undoManager(), document->undoManager());
    EXPECT_EQ(asked->fileBrowser(), nullptr) << "one shared browser";
    EXPECT_EQ(document->selectedPattern(), document->model()->mainSequence());
    EXPECT_FALSE(asked->haveSelectedAudioSections());

    // Builds a loop in memory of four beats lasting two seconds, with a made-up file URL. No file
    // is needed, and the name keeps the two sources apart.
    auto source = [](const std::string& name) {
        return AudioSource::wrap(loop::IAudioSourceRef(
            new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, loop::fileURLOfPath("/" + name))));
    };
    Ref<AudioSource> drums = source("Drums.aif");
    Ref<AudioSection> section = AudioSection::create(drums.get(), 4.0, 4.0);
    RowInstance* instance = document->model()->mainSequence()->rowInstanceAtIndex(1);
    // The section is put straight into the track and not through the document, so it makes no undo
    // step. The one undo further down can then only take back the replacement.
    instance->addObject(section.get());
    section->setSelected(true);
    EXPECT_TRUE(asked->haveSelectedAudioSections());

    Ref<AudioSource> bass = source("Bass.aif");
    asked->performReplaceSelectedAudioSectionsWithSource(bass.get());
    endGesture();
    ASSERT_EQ(instance->numberOfObjects(), 1u);
    // The replacement is a new section with the new source, but it must take over the old one's
    // place and selection. Otherwise a second replacement from the browser would find nothing
    // selected.
    auto* replaced = dynamic_cast<AudioSection*>(instance->objectAtIndex(0));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->audioSource(), bass.get());
    EXPECT_EQ(replaced->position(), 4.0);
    EXPECT_TRUE(replaced->selected());
    undo();
    // Undo brings back the very section that was replaced, compared by address, so other holders
    // of it stay right.
    EXPECT_EQ(instance->objectAtIndex(0), section.get());

    LoopSongDocument* song = document.get();
    song->setPlayhead(2.0);
    EXPECT_FALSE(song->isPlaying());
    EXPECT_EQ(song->configuration(), configuration.get());
}

TEST_F(HostDocumentEdits, ARecordedFileIsPlacedInTheChosenRowAsOneUndoableEdit)
{
    // A recording of 3 s in a song at 120 beats a minute: a one-shot of 6 beats at beat 8.
    Ref<AudioSource> recording = AudioSource::wrap(loop::IAudioSourceRef(
        new loop::CMemoryAudioSource(8.0, 3.0, loop::IAudioSource::kKindOneShot, "file:///Recording.aif")));
    // The tempo is set before the recording is placed, as a one-shot's length in beats depends on
    // it: 3 s at two beats a second make 6. Stretched to the source's own 8 beats it would last 4
    // s, which the check of durationSeconds() would show.
    document->model()->setTempo(120.0f);
    document->model()->deselectAllRows();
    row(2)->setSelected(true);
    document->performAddRecordedSource(recording.get(), 8.0);
    endGesture();
    RowInstance* instance = document->model()->mainSequence()->rowInstanceAtIndex(2);
    ASSERT_EQ(instance->numberOfObjects(), 1u);
    auto* placed = dynamic_cast<AudioSection*>(instance->objectAtIndex(0));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->audioSource(), recording.get());
    EXPECT_EQ(placed->position(), 8.0);
    EXPECT_DOUBLE_EQ(placed->durationSeconds(), 3.0);
    EXPECT_TRUE(placed->selected());
    EXPECT_EQ(document->undoManager()->undoActionName(), "Add Recording");
    undo();
    EXPECT_EQ(instance->numberOfObjects(), 0u);
    redo();
    EXPECT_EQ(instance->numberOfObjects(), 1u);
}

// A loop of a song that plays has its file changed while another song plays: when its song plays
// again, the loop is what the song opened now would hold (offline when the file is no sound file
// any more), the song plays, and it saves with the loop's file as it was.
TEST_F(HostDocumentEdits, ALoopWhoseFileChangedIsReadAgainAsOpeningTheSongReadsIt)
{
    enum class Change { kNoSound, kRemoved, kLongerLoop };
    const struct {
        const char* name;
        Change change;
        bool offline;
    } cases[] = {
        { "bytes of no sound", Change::kNoSound, true },
        { "file removed", Change::kRemoved, true },
        { "a loop twice as long", Change::kLongerLoop, false },
    };
    // The cases share one document, so each adds its own section to the same track from its own
    // folder. The section under test is therefore the last object of the track.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testsupport::TemporaryDirectory folder;
        const std::filesystem::path loop = folder / "Beat.aif";
        browsertest::writeClickLoop(loop, {});
        HostSongPresenter presenter(document.get());
        ASSERT_FALSE(presenter.dropFiles(1, { loop.string() }));
        RowInstance* instance = document->selectedPattern()->rowInstanceAtIndex(0);
        auto* section = dynamic_cast<AudioSection*>(instance->objectAtIndex(instance->numberOfObjects() - 1));
        ASSERT_TRUE(section);
        document->performAction("togglePlaying:", nullptr);
        ASSERT_TRUE(document->isPlaying());

        Ref<HostDocument> other = foundation::make<HostDocument>();
        // Takes the engine away while the first song plays. The file changes while that song is
        // not current, so the song can notice it only on coming back.
        other->makeCurrent();
        switch (each.change) {
        case Change::kNoSound:
            // The temporary stream closes at the end of the statement, so the new bytes are on
            // disk before the song is made key again.
            std::ofstream(loop, std::ios::binary | std::ios::trunc) << std::string(3000, 'x');
            break;
        case Change::kRemoved:
            std::filesystem::remove(loop);
            break;
        case Change::kLongerLoop:
            // Eight beats in place of the four written first, at the same path. Only a fresh read
            // of the file can give the 8.0 checked below; a source kept from before would still
            // say 4.
            browsertest::writeClickLoop(loop, { .seconds = 4.0, .beats = 8 });
            break;
        }
        ASSERT_NO_THROW(document->becomeKey());
        EXPECT_TRUE(document->isCurrent());
        // Even when the file is gone or unreadable the section keeps a source: an offline one that
        // still carries the URL. Saving depends on it, since the song names its loops by that URL.
        ASSERT_TRUE(section->audioSource());
        EXPECT_EQ(section->audioSource()->offline(), each.offline);
        EXPECT_EQ(section->audioSource()->fileURL(), loop::fileURLOfPath(loop));
        if (!each.offline) {
            EXPECT_EQ(section->audioSource()->lengthInBeats(), 8.0) << "read anew";
        }
        ASSERT_NO_THROW(document->performAction("togglePlaying:", nullptr));
        EXPECT_TRUE(document->isPlaying());
        document->performAction("togglePlaying:", nullptr);

        // The song opened now holds the loop alike, and the saved song still names its file.
        const std::string songFile = (folder / "Song.tsong").string();
        ASSERT_NO_THROW(document->writeSong(songFile));
        Ref<HostDocument> reopened = foundation::make<HostDocument>();
        ASSERT_NO_THROW(reopened->readSong(songFile));
        RowInstance* read = reopened->selectedPattern()->rowInstanceAtIndex(0);
        auto* readSection = dynamic_cast<AudioSection*>(read->objectAtIndex(read->numberOfObjects() - 1));
        // The section read back is held against the live one, so returning to a song and opening
        // it from disk cannot come to different answers about the same file.
        ASSERT_TRUE(readSection && readSection->audioSource());
        EXPECT_EQ(readSection->audioSource()->offline(), each.offline);
        EXPECT_EQ(readSection->audioSource()->fileURL(), loop::fileURLOfPath(loop));
        EXPECT_EQ(readSection->position(), section->position());
        reopened->close();
        other->close();
    }
}

// Each activation of a song window makes its song play; what fails is told once for the window,
// and again only after an activation went well or failed otherwise.
TEST(HostSongWindowActivation, AFailureThatRecursOnEveryActivationIsToldOnce)
{
    // A song whose activation follows a script. Only becomeKey() matters here; the other overrides
    // give the least that the interface demands.
    struct FailingSong : HostSong {
        Ref<LoopModel> song = LoopModel::create();
        std::vector<std::pair<std::string, std::string>> failures;
        std::size_t next = 0;
        LoopModel* model() const override { return song.get(); }
        LoopPattern* selectedPattern() const override { return nullptr; }
        double playhead() const override { return 0.0; }
        std::vector<std::pair<std::string, std::string>> performAddDroppedFiles(
            const std::vector<std::string>&, LoopRow*, double) override
        {
            return {};
        }
        void becomeKey() override
        {
            // Each activation takes the next entry of the script, and at() throws if a test
            // activates more often than it has entries. An entry with an empty reason stands for
            // an activation that succeeds.
            const auto& [file, reason] = failures.at(next++);
            if (reason.empty())
                return;
            // The exception carries the reason alone; the subject, set before the throw, is what
            // names the file. The presenter's failure must hold both.
            const ui::ActionSubject subject(file);
            throw std::runtime_error(reason);
        }
    } song;
    const std::string unreadable = "Not an AIFF, AIFF-C or WAVE file";
    // Each activation's outcome (an empty reason: it went well) and whether a failure is told.
    const struct {
        std::string file, reason;
        bool told;
    } activations[] = {
        { "/loops/Beat.aif", unreadable, true },
        { "/loops/Beat.aif", unreadable, false },
        { "/loops/Beat.aif", unreadable, false },
        { "/loops/Beat.aif", "Permission denied", true },
        { "/loops/Bass.aif", "Permission denied", true },
        { "/loops/Bass.aif", "Permission denied", false },
        { "", "", false },
        { "/loops/Bass.aif", "Permission denied", true },
    };
    // Traced through the table: the first failure is told and its two repeats are not; a new
    // reason is told, then a new file with that same reason; its repeat is not. The success clears
    // what was remembered, so the last entry is told although it equals the one before the
    // success.
    for (const auto& each : activations)
        song.failures.emplace_back(each.file, each.reason);
    HostSongPresenter presenter(&song);
    // Shares the song with the first presenter but stays unused until the end. What was already
    // told is remembered per presenter, so this one must still tell a failure that the first has
    // reported.
    HostSongPresenter otherWindow(&song);
    for (std::size_t i = 0; i < std::size(activations); ++i) {
        SCOPED_TRACE(i);
        const auto failure = presenter.songBecameKey();
        ASSERT_EQ(failure.has_value(), activations[i].told);
        if (failure) {
            EXPECT_EQ(failure->path, activations[i].file) << "the alert names the file";
            EXPECT_EQ(failure->reason, activations[i].reason);
        }
    }
    // Another window tells what it meets itself.
    song.failures = { { "/loops/Bass.aif", "Permission denied" } };
    // The script was replaced by a single entry, so the position has to go back to its start, or
    // at() would throw for the wrong reason.
    song.next = 0;
    EXPECT_TRUE(otherWindow.songBecameKey());
}

TEST(HostDelegate, AnswersTheFrameworksAndTurnsRecordingErrorsIntoTheirNotification)
{
    morvenatest::PresetRoots roots;
    HostController host;
    // The questions go through the base class, as the frameworks ask them, and not through the
    // controller's own type.
    ui::ApplicationDelegate& delegate = host;
    EXPECT_TRUE(host.fileBrowserIsGlobal());
    ASSERT_TRUE(delegate.configuration());
    EXPECT_EQ(delegate.configuration(), Configuration::hostConfiguration());
    EXPECT_TRUE(delegate.middleMan());

    ASSERT_TRUE(LoopHostApplication::shared()) << "installed for the browser, search and recording";
    EXPECT_EQ(LoopHostApplication::shared()->configuration(), delegate.configuration());
    EXPECT_EQ(LoopHostApplication::shared()->middleMan(), delegate.middleMan());
    EXPECT_TRUE(LoopHostApplication::shared()->fileBrowserIsGlobal());

    // The error travels as an object; an event of another kind, or a made-up number, posts nothing.
    std::vector<std::string> reported;
    foundation::ObserverToken observer = foundation::NotificationCenter::defaultCenter().addObserver(
        "Notify a Recording error", {}, [&](const foundation::Notification& notification) {
            // The lookup gives a pointer, which is null when the notification carries no such
            // object. A notification without the exception is therefore left out of the list.
            if (const auto* error
                = notification.userInfoValue<foundation::Ref<CNSExceptionWrapper>>("recording exception"))
                reported.push_back((*error)->reason());
        });
    std::thread raising(
        [] { RecordingErrorEvent::post(nullptr, zeltrix::CException(zeltrix::CException::kGeneric, "Disk full")); });
    // The error is raised on another thread, and joining it makes sure that the event is posted
    // before processEvents() below runs the queue on this one.
    raising.join();
    auto& events = foundation::ApplicationEventQueue::applicationQueue();
    events.postEvent(foundation::ApplicationEvent(111, 0, 4242));
    events.postEvent(foundation::ApplicationEvent(3, 0, 17));
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, (std::vector<std::string> { "Disk full" }));
    // The observer writes to a local vector by reference, so it has to go before that vector does.
    observer.remove();

    // A recorded file offered to the song's host is placed in its song; one it cannot read is an alert.
    ui::ScriptedDialogService dialogs;
    Ref<HostDocument> song = foundation::make<HostDocument>();
    // The recorded source is offered with a model and not a document. The song is registered with
    // the shared controller so that its model can be matched to it.
    ui::DocumentController::shared().addDocument(song.get());
    const std::string url = "memory:///Take 1.aif";
    // Registers the source under its URL, so that the loader finds it by that name without a file.
    // The four beats given here are the duration checked below.
    MediaManager::sharedMediaManager()->registerSource(
        loop::IMediaSourceRef(new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, url)));
    postAddRecordedAudioSource(url, 4.0, song->model());
    RowInstance* first = song->model()->mainSequence()->rowInstanceAtIndex(0);
    ASSERT_EQ(first->numberOfObjects(), 1u);
    EXPECT_EQ(first->objectAtIndex(0)->position(), 4.0);
    EXPECT_EQ(first->objectAtIndex(0)->duration(), 4.0);
    // This URL has neither a file nor a registered source. The track must keep its one object, and
    // the failure must come as one alert naming the file, not as an exception to the caller.
    postAddRecordedAudioSource("file:///nowhere/Take 2.aif", 8.0, song->model());
    EXPECT_EQ(first->numberOfObjects(), 1u);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_NE(dialogs.alerts()[0].title.find("Take 2.aif"), std::string::npos) << dialogs.alerts()[0].title;
    // The media manager and the document controller are shared, so the source and the song are
    // taken out of them by hand. Left in, they would be found by later tests.
    MediaManager::sharedMediaManager()->forgetURL(url);
    ui::DocumentController::shared().removeDocument(song.get());
    host.applicationWillTerminate();
}

} // namespace
} // namespace hosttest
