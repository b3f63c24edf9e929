// The effect editor panel's rules without widgets, against the real model, engine and Middleman:
// the track pop-up, the outline's rows and how each row's parameter cell is set up, the values the
// cells produce (through a document that records them, or straight into song and engine), adding,
// deleting, resetting, reordering by drag and drop with its bounds checks, type-ahead, the keyboard
// script, and following an effect's own editor. Then the parameter cell itself: its frames, its
// pop-up menu, its actions, and reading typed numbers in locales with either decimal separator.
#include <QLocale>

#include <thread>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopSequence.h"
#include "Document/VideoSection.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Morvena/CustomEffectWindow.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/EffectTextFieldCell.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/Tests/MorvenaRig.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "Plinthe/Support/LoopConstants.h"
#include "TestSupport/BuildKind.h"
#include "UI/Events/KeyboardScript.h"

namespace morvenatest {
namespace {

using foundation::Object;

// Fixture for the tests that drive the panel. The song, its rows, the engine and the helpers that
// add effects come from the rig; this class adds the panel and ways to ask it what it would show.
// No window is opened: the tests call the methods an outline view would call.
class EditorPanel : public MorvenaRig {
protected:
    EditorPanel()
    {
        // The chooser looks for effects before any test body runs, because the drag test reads its
        // category keys and its effect table.
        editor = EffectEditor::create();
        editor->effectChooser()->findEffects();
    }
    ~EditorPanel() override
    {
        // The panel lets go of the song while the song still exists: this body runs before the
        // rig's members are destroyed. Dropping the panel first, or leaving it bound, would have
        // it end with a model still attached.
        editor->bindToModel(nullptr);
        editor = nullptr;
    }
    // The song bound to the engine and to the panel, showing the row.
    void bindTo(int index)
    {
        // The song is bound to the engine first, then to the panel, then a row is chosen. Tests
        // that compare a parameter with the unit's own value depend on the engine being there
        // before an effect is added.
        bindSong();
        editor->bindToModel(song.get());
        editor->bindToRow(row(index));
    }
    std::vector<std::string> effectNames(int index) const
    {
        // Names come back in row order, so comparing the whole vector checks the order and the
        // number of effects together.
        std::vector<std::string> names;
        for (const auto& effect : row(index)->arrayWithEffects())
            names.push_back(effect->name());
        return names;
    }
    Ref<EffectParameterCell> cellFor(Object* item)
    {
        // Each call makes a new cell and lets the panel set it up, so nothing from an earlier row
        // can linger, and a second call for the same item shows what has changed in the model
        // since.
        Ref<EffectParameterCell> cell = EffectParameterCell::create();
        editor->willDisplayParameterCell(*cell, item);
        return cell;
    }
    static EffectChooser::DragPayload reorder(foundation::PropertyList row)
    {
        // The row is taken as a property list rather than a number so that a test can also build a
        // payload whose row is not a number, such as the text "first".
        foundation::PropertyList list = foundation::PropertyList::dictionary();
        list.set(EffectChooser::kRowKey, std::move(row));
        return { EffectReorderDragType, std::move(list) };
    }
    // A plain integer such as reorder(0) picks this overload, since widening an integer ranks
    // above building a property list. The explicit PropertyList then picks the other overload, so
    // the call does not recurse.
    static EffectChooser::DragPayload reorder(std::int64_t row) { return reorder(foundation::PropertyList(row)); }
    // An effect with an editor of its own on the first row, which the panel shows.
    LoopEffect* shownEffectWithItsOwnEditor()
    {
        bindTo(0);
        LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
        // The flag is set by hand, since an effect from addEffect() shows no editor button until
        // it is. The outline is reloaded afterwards so that the panel knows the new effect.
        effect->setHasCustomUI(true);
        editor->reloadOutline();
        return effect;
    }

    // Owned here and released in the destructor, after it has been unbound from the song.
    Ref<EffectEditor> editor;
};

TEST_F(EditorPanel, TheTrackPopupListsMasterEffectsASeparatorAndTheRows)
{
    // Only the panel is bound, and no row is named, so the panel has to choose one for itself: the
    // master row, at index 0.
    editor->bindToModel(song.get());
    // The pop-up is read anew at each call, so the same lambda checks the list before and after
    // the model changes.
    auto titles = [&] {
        std::vector<std::string> shown;
        for (const auto& item : editor->trackPopupItems())
            shown.push_back(item.isSeparator ? "---" : item.title);
        return shown;
    };
    EXPECT_EQ(titles(), (std::vector<std::string> { "Master Effects", "---", "Row 0", "Row 1", "Row 2" }));
    EXPECT_EQ(editor->currentRow(), song->masterRow()) << "no row is selected: the master row";
    EXPECT_EQ(editor->trackPopupSelectedIndex(), 0);
    EXPECT_TRUE(editor->isTrackPopupEnabled());

    // Movie audio brings its row between the separator and the tracks.
    Ref<VideoSection> video = VideoSection::create();
    video->setDuration(8.0);
    Ref<AudioSource> source = AudioSource::wrap(loop::IAudioSourceRef(
        new loop::CMemoryAudioSource(4.0, 2.0, loop::IAudioSource::kKindLoop, "file:///Movie.aif")));
    // The sound sits two levels down: an audio section in the video section's own audio sequence,
    // and that video section in the song's video sequence.
    Ref<AudioSection> sound = AudioSection::create(source.get(), 0.0, 8.0);
    video->audioSequence()->addObject(sound.get());
    song->videoSequence()->addObject(video.get());
    song->movieAudioRow()->setName("Movie Audio");
    // This does not alter the titles. It prepares the later step, where row 1, being selected, is
    // what the panel falls back to once the row it shows has gone.
    row(1)->setSelected(true);
    // The model was edited directly, so the test itself posts the notice that goes with such a
    // change before it reads the pop-up again.
    foundation::NotificationCenter::defaultCenter().post(LoopDidChangeVideoSequenceNotification, song.get());
    EXPECT_EQ(
        titles(), (std::vector<std::string> { "Master Effects", "---", "Movie Audio", "Row 0", "Row 1", "Row 2" }));
    editor->changeRowAssociation(song->movieAudioRow());
    // The separator takes up an index of its own: Master Effects is 0, the separator 1 and Movie
    // Audio 2.
    EXPECT_EQ(editor->trackPopupSelectedIndex(), 2);

    // The row shown leaves the song: the panel takes the first selected row.
    editor->changeRowAssociation(row(2));
    // This reference keeps the row alive after the song drops it, so anything that still points to
    // it stays valid until the notification has been handled.
    Ref<LoopRow> gone(row(2));
    song->removeRow(gone.get());
    foundation::NotificationCenter::defaultCenter().post(LoopDidRemoveRowNotification, song.get());
    EXPECT_EQ(editor->currentRow(), row(1));
    row(1)->setSelected(false);
    Ref<LoopRow> alsoGone(row(1));
    song->removeRow(alsoGone.get());
    // No notification is posted this time: reloading alone must notice that the row shown is no
    // longer in the song. Row 1 was deselected first, so no selected row is left to take its
    // place.
    editor->reloadOutline();
    EXPECT_EQ(editor->currentRow(), song->masterRow()) << "nothing selected: the master row";
}

TEST_F(EditorPanel, AnEffectShowsItsPresetRowFirstThenItsDisplayableParameters)
{
    bindTo(0);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    editor->reloadOutline();
    // A null item stands for the root of the outline, whose children are the effects of the row
    // shown.
    ASSERT_EQ(editor->numberOfChildren(nullptr), 1);
    ASSERT_EQ(editor->child(0, nullptr), effect);
    EXPECT_TRUE(editor->isItemExpandable(effect));
    const int displayable = int(effect->numberOfDisplayableParameters());
    EXPECT_EQ(displayable, kPresetUnitParameterCount - 1) << "Meter cannot be written";
    // The preset row comes before the parameters and shifts them by one: child 0 is the preset
    // manager and child 1 is Drive. Code that turns a child index into a parameter index has to
    // subtract that one.
    ASSERT_EQ(editor->numberOfChildren(effect), displayable + 1);
    Object* presets = editor->child(0, effect);
    EXPECT_TRUE(dynamic_cast<LoopEffectPresetManager*>(presets));
    EXPECT_EQ(editor->child(1, effect), parameter(effect, kDrive));
    // Valid child indexes run from 0 to displayable, the preset row included. One past the end
    // gives null rather than reading beyond the list.
    EXPECT_EQ(editor->child(displayable + 1, effect), nullptr);
    EXPECT_FALSE(editor->isItemExpandable(presets));

    EXPECT_EQ(editor->objectValue(EffectEditor::kNameColumn, presets).toString(), "Presets");
    EXPECT_EQ(editor->objectValue(EffectEditor::kNameColumn, effect).toString(), "Preset Gain");
    EXPECT_FLOAT_EQ(editor->objectValue(EffectEditor::kParameterColumn, parameter(effect, kDrive)).toFloat(), 0.5f);
    // The preset row's value is the number of the factory preset in force. Here that is 0, which
    // the cell shows as "Gentle".
    EXPECT_EQ(editor->objectValue(EffectEditor::kParameterColumn, presets).toInt(), 0);
    // An effect's own row has no value in this column. The variant is invalid, which a caller can
    // tell from a real value of 0.
    EXPECT_FALSE(editor->objectValue(EffectEditor::kParameterColumn, effect).isValid());

    // The image position tells the rows apart: 2 for an effect's name, 1 for a parameter's
    // automate box, and 0 where there is no box, as for the preset row's name or an effect in the
    // automate column.
    const EffectEditor::ButtonCell name = editor->buttonCell(EffectEditor::kNameColumn, effect);
    EXPECT_EQ(name.imagePosition, 2);
    EXPECT_TRUE(name.state);
    EXPECT_TRUE(name.enabled);
    // There is no reload between this and the check: the row's bypass flag is read when the button
    // cell is asked for.
    row(0)->setBypassEffects(true);
    EXPECT_FALSE(editor->buttonCell(EffectEditor::kNameColumn, effect).enabled) << "the row bypasses its effects";
    EXPECT_EQ(editor->buttonCell(EffectEditor::kNameColumn, presets).imagePosition, 0);
    EXPECT_EQ(editor->buttonCell(EffectEditor::kAutomateColumn, parameter(effect, kDrive)).imagePosition, 1);
    EXPECT_EQ(editor->buttonCell(EffectEditor::kAutomateColumn, effect).imagePosition, 0);

    // The question also records its answer. Saying yes to expanding sets the flag on the effect,
    // and saying yes to collapsing clears it, so the open or closed state is kept in the model and
    // not in the outline.
    EXPECT_TRUE(editor->shouldExpandItem(effect));
    EXPECT_TRUE(effect->expanded());
    EXPECT_TRUE(editor->shouldCollapseItem(effect));
    EXPECT_FALSE(effect->expanded());
}

TEST_F(EditorPanel, EachParameterGetsTheCellOfItsUnit)
{
    bindTo(0);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    editor->reloadOutline();

    // Drive has no list of names and is not indexed, so it gets the plain slider, with the
    // parameter's range of 0 to 1 as the cell's limits.
    Ref<EffectParameterCell> drive = cellFor(parameter(effect, kDrive));
    EXPECT_EQ(drive->displayMode(), EffectParameterCell::kShowsSlider);
    EXPECT_EQ(drive->minValue(), 0.0);
    EXPECT_EQ(drive->maxValue(), 1.0);
    EXPECT_FLOAT_EQ(drive->floatValue(), 0.5f);
    EXPECT_TRUE(drive->isEnabled());

    Ref<EffectParameterCell> shape = cellFor(parameter(effect, kShape));
    EXPECT_EQ(shape->displayMode(), EffectParameterCell::kShowsPopup) << "an indexed parameter with names";
    ASSERT_EQ(shape->popupItems().size(), 4u);
    EXPECT_EQ(shape->popupItems()[3].title, "Noise");
    // The tag is the parameter value an item stands for. Shape's value is 1, so the item tagged 1,
    // "Square", is the one selected.
    EXPECT_EQ(shape->popupItems()[1].tag, 1);
    ASSERT_TRUE(shape->selectedPopupItem());
    EXPECT_EQ(shape->selectedPopupItem()->title, "Square");

    // The counterpart of Shape: both are indexed, but without names there is nothing to list in a
    // pop-up, so the cell becomes a slider that knows how many values it has.
    Ref<EffectParameterCell> steps = cellFor(parameter(effect, kSteps));
    EXPECT_EQ(steps->displayMode(), EffectParameterCell::kShowsIndexedSlider) << "indexed, without names";
    EXPECT_EQ(steps->numberOfIndexedValues(), 4);

    // A boolean parameter truncates its value: 0.7 shows the off radio.
    Ref<LoopParameter> flag = LoopParameter::create();
    flag->setUnitType(kAudioUnitParameterUnit_Boolean);
    flag->setValue(0.7f);
    Ref<EffectParameterCell> radios = cellFor(flag.get());
    EXPECT_EQ(radios->displayMode(), EffectParameterCell::kShowsRadios);
    EXPECT_EQ(radios->intValue(), 0);
    // The count belongs to the indexed slider alone. A boolean cell leaves it at 0, although a
    // boolean has two values.
    EXPECT_EQ(radios->numberOfIndexedValues(), 0);

    // An effect with its own editor shows the button; without, nothing.
    EXPECT_EQ(cellFor(effect)->displayMode(), EffectParameterCell::kShowsNothing);
    effect->setHasCustomUI(true);
    EXPECT_EQ(cellFor(effect)->displayMode(), EffectParameterCell::kShowsButton);

    // The preset row: the factory presets with the preset commands.
    Ref<EffectParameterCell> presets = cellFor(effect->presetManager());
    EXPECT_EQ(presets->displayMode(), EffectParameterCell::kShowsPopup);
    // Three factory presets are numbered 0 to 2, so the maximum is 2. The menu is longer than
    // that, since it also has a header, a separator with an empty title and the two commands.
    EXPECT_EQ(presets->maxValue(), 2.0);
    std::vector<std::string> titles;
    for (const auto& item : presets->popupItems())
        titles.push_back(item.title);
    EXPECT_EQ(titles,
        (std::vector<std::string> {
            "Factory Presets", "Gentle", "Bright", "Harsh", "", "Save Preset\u2026", "Manage Presets\u2026" }));
    // The value 0 leads to the item tagged 0, "Gentle", and not to the first line of the menu,
    // which is the header.
    EXPECT_EQ(presets->selectedPopupItem()->title, "Gentle");

    // Automation by an envelope of two points locks the cell; one point does not.
    LoopParameter* rate = parameter(effect, kRate);
    Ref<Envelope> envelope = Envelope::create(0.0f, 10.0f, 2.0f);
    envelope->setParameter(rate);
    // From here the parameter itself does not change. Adding the second point to its envelope is
    // enough to turn the next cell from enabled to disabled.
    row(0)->appendEnvelope(envelope.get());
    EXPECT_TRUE(cellFor(rate)->isEnabled());
    Ref<EnvelopePoint> second = EnvelopePoint::create(4.0, EnvelopePoint::kCurveLinear, 8.0f);
    envelope->addObject(second.get());
    EXPECT_FALSE(cellFor(rate)->isEnabled());
    // The same rule can be asked without a cell, by the parameter alone.
    EXPECT_TRUE(EffectParameterCell::isLockedByAutomation(rate));
}

TEST_F(EditorPanel, WithoutADocumentCellValuesChangeSongAndEngineAtOnce)
{
    // No RecordingDocument is made in this test. That absence is what sends each edit directly to
    // the song's parameter and on to the engine's unit.
    bindTo(0);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    editor->reloadOutline();
    LoopParameter* drive = parameter(effect, kDrive);

    Ref<EffectParameterCell> cell = cellFor(drive);
    // Tracking tells the cell where its actions go: the data source, the column and the item. The
    // value changed below travels from the cell through the panel's setObjectValue() to Drive, and
    // from there to the unit.
    cell->setTracking(editor.get(), EffectEditor::kParameterColumn, drive);
    cell->changeParameterValue(0.25);
    EXPECT_FLOAT_EQ(drive->value(), 0.25f);
    EXPECT_FLOAT_EQ(unitValue(effect, kDrive), 0.25f);

    // The name's box switches the effect off at once; the automate box only flips the flag.
    editor->setObjectValue(QVariant(false), EffectEditor::kNameColumn, effect);
    EXPECT_FALSE(effect->enabled());
    editor->setObjectValue(QVariant(true), EffectEditor::kAutomateColumn, drive);
    EXPECT_TRUE(drive->automated());
    EXPECT_FALSE(row(0)->envelopeForParameter(drive)) << "no document makes no envelope";

    // The preset row applies a preset; its commands' -1 applies none.
    Object* presets = effect->presetManager();
    editor->setObjectValue(QVariant(2), EffectEditor::kParameterColumn, presets);
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));
    // Preset 2 is "Harsh", which sets Drive to 0.3. This replaces the 0.25 that came from the cell
    // above.
    EXPECT_FLOAT_EQ(unitValue(effect, kDrive), 0.3f);
    editor->setObjectValue(QVariant(-1), EffectEditor::kParameterColumn, presets);
    // The value -1 leaves preset 2 in force. It must not be taken for a preset number or as a wish
    // to clear the preset.
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(2)));

    // A number typed as the field shows it goes back through the effect's conversion.
    EXPECT_FLOAT_EQ(editor->getTextBoxValueForTableColumn(EffectEditor::kParameterColumn, drive), 0.3f);
    // Only the parameter column converts. For the name column the answer is 0 whatever was typed.
    EXPECT_EQ(editor->getParameterValueFromTextBoxValue(0.4f, EffectEditor::kNameColumn, drive), 0.0f);
    EXPECT_FLOAT_EQ(editor->getParameterValueFromTextBoxValue(0.4f, EffectEditor::kParameterColumn, drive), 0.4f);
}

TEST_F(EditorPanel, WithADocumentEveryEditIsSentToIt)
{
    bindTo(0);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    addEffect(row(0), kChorus, "Chorus");
    // Making the recording document for this song is enough for the panel to find it. From here on
    // edits are written to its log and not carried out, which is why the model is checked for
    // staying unchanged.
    RecordingDocument document(song.get());
    editor->reloadOutline();
    LoopParameter* drive = parameter(effect, kDrive);

    editor->setObjectValue(QVariant(0.75f), EffectEditor::kParameterColumn, drive);
    editor->setObjectValue(QVariant(true), EffectEditor::kAutomateColumn, drive);
    EXPECT_FALSE(drive->automated()) << "the document does it";
    // The flag is set by hand, in place of the document. The next "on" then asks for what is
    // already so and is not sent, while the "off" after it is. That is why the log has "automate
    // Drive" once although it was requested twice.
    drive->setAutomated(true);
    editor->setObjectValue(QVariant(true), EffectEditor::kAutomateColumn, drive);
    editor->setObjectValue(QVariant(false), EffectEditor::kAutomateColumn, drive);

    // The buttons work on the selection last reported to the panel, so each action is preceded by
    // the selection it is meant for.
    editor->outlineViewSelectionDidChange({ effect });
    editor->removeEffects();
    editor->outlineViewSelectionDidChange({ drive, parameter(effect, kShape) });
    editor->resetSelectedEffects();
    // A reset of several parameters is framed by a start and an end, so a document can treat it as
    // one step. Defaults are sent even when nothing differs: Drive is still at 0.5, because the
    // change to 0.75 was only recorded, and is sent as 0.5 all the same.
    EXPECT_EQ(document.log,
        (std::vector<std::string> { "change Drive to 0.75", "automate Drive", "unautomate Drive", "remove 1 from Row 0",
            "start reset", "change Drive to 0.5", "change Shape to 1", "end reset" }));
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "Preset Gain", "Chorus" })) << "the document removes";
    EXPECT_FLOAT_EQ(drive->value(), 0.5f);
}

TEST_F(EditorPanel, TheResetAndDeleteButtonsFollowTheSelection)
{
    bindTo(0);
    LoopEffect* effect = addEffect(row(0), kPresetUnit, "Preset Gain");
    editor->reloadOutline();
    Object* presets = effect->presetManager();
    LoopParameter* drive = parameter(effect, kDrive);
    LoopParameter* shape = parameter(effect, kShape);
    // One selection with the state the two buttons should have. The selection holds plain objects
    // because effects, preset rows and parameters can be selected together.
    struct Case {
        std::vector<Object*> selection;
        bool deleteEnabled;
        bool resetEnabled;
        const char* title;
    };
    // Delete needs an effect in the selection; a preset row or a parameter alone will not do. For
    // the title a preset row counts as its effect, so effect and presets together still read
    // "Reset Effect", while effects mixed with parameters leave the bare "Reset".
    const Case cases[] = {
        { {}, false, false, "Reset" },
        { { effect }, true, true, "Reset Effect" },
        { { effect, presets }, true, true, "Reset Effect" },
        { { presets }, false, true, "Reset Effect" },
        { { drive, shape }, false, true, "Reset Parameter" },
        { { effect, drive, shape }, true, true, "Reset" },
    };
    for (const Case& each : cases) {
        editor->outlineViewSelectionDidChange(each.selection);
        EXPECT_EQ(editor->buttons().deleteEnabled, each.deleteEnabled) << each.title;
        EXPECT_EQ(editor->buttons().resetEnabled, each.resetEnabled) << each.title;
        EXPECT_EQ(editor->buttons().resetTitle, each.title) << each.selection.size();
    }

    // Resetting puts the unit's default preset and every default back, without a document at once.
    editor->setObjectValue(QVariant(2), EffectEditor::kParameterColumn, presets);
    editor->setObjectValue(QVariant(0.9f), EffectEditor::kParameterColumn, parameter(effect, kRate));
    editor->outlineViewSelectionDidChange({ effect });
    editor->resetSelectedEffects();
    EXPECT_EQ(effect->preset(), LoopEffect::Preset(std::int32_t(0)));
    EXPECT_FLOAT_EQ(parameter(effect, kRate)->value(), 2.0f);
    EXPECT_FLOAT_EQ(unitValue(effect, kDrive), 0.5f);
}

TEST_F(EditorPanel, AddingAppendsInsertsAndAsksBeforeADuplicate)
{
    bindTo(1);
    auto add = [&](const char* name, int index, bool check) {
        // Every effect added here is the same unit under another name. The question about
        // duplicates must therefore go by the unit: "D" is a new name on the row and still raises
        // the alert.
        Ref<LoopEffect> effect = LoopEffect::create(name, kPresetUnit);
        editor->addEffect(effect.get(), nullptr, index, check);
        pump();
    };
    add("A", -1, false);
    // An index past the end appends just as -1 does. The row grows from A to A, B, and the
    // insertion at 0 then gives C, A, B.
    add("B", 7, false);
    add("C", 0, false);
    EXPECT_EQ(effectNames(1), (std::vector<std::string> { "C", "A", "B" }));
    // Song and engine are counted separately, since an add has to reach both.
    EXPECT_EQ(engineEffectCount(1), 3u);
    LoopEffect* first = row(1)->effectAtIndex(0);
    EXPECT_TRUE(first->presetManager());
    EXPECT_EQ(first->parameters()->numberOfParameters(), std::uint32_t(kPresetUnitParameterCount));

    // The answer is set before the call because the alert is raised, and answered, while the
    // effect is being added.
    dialogs.answerAlert(ui::kAlertDefaultReturn);
    add("D", -1, true);
    ASSERT_EQ(dialogs.alerts().size(), 1u);
    EXPECT_EQ(dialogs.alerts().back().title, "This effect is already on the track");
    EXPECT_EQ(dialogs.alerts().back().alternateButton, "Add Anyway");
    EXPECT_EQ(effectNames(1).size(), 3u) << "the default button adds nothing";
    dialogs.answerAlert(ui::kAlertAlternateReturn);
    add("E", 1, true);
    // The index asked for survives the question: E was to go to 1 and lands between C and A.
    EXPECT_EQ(effectNames(1), (std::vector<std::string> { "C", "E", "A", "B" }));

    // A unit the engine cannot make leaves the row as it was, and says why.
    Ref<LoopEffect> gone = LoopEffect::create("Gone", { kAudioUnitType_Effect, 9999, kWrapped, 0, 0 });
    EXPECT_ANY_THROW(editor->addEffect(gone.get(), nullptr, -1, false));
    // The song and the engine must still agree after the failure, at four effects each. A row
    // entry without a unit behind it would shift the places of all later inserts.
    EXPECT_EQ(effectNames(1).size(), 4u);
    EXPECT_EQ(engineEffectCount(1), 4u);
}

TEST_F(EditorPanel, EffectsAreDraggedAndReorderedAndDropsAreChecked)
{
    bindTo(0);
    for (const char* name : { "A", "B", "C" })
        addEffect(row(0), kPresetUnit, name);
    editor->reloadOutline();
    LoopEffect* a = row(0)->effectAtIndex(0);
    LoopParameter* drive = parameter(a, kDrive);

    // The payload carries the effect's place in the row, not the effect. It is good only as long
    // as the order of the row does not change between the start of the drag and the drop.
    const auto payload = editor->writeItems({ a });
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->type, "Effect Reorder Drag Type");
    EXPECT_EQ(payload->propertyList.find("Row")->numberAs<int>(), 0);
    EXPECT_FALSE(editor->writeItems({ a, row(0)->effectAtIndex(1) })) << "one effect at a time";
    EXPECT_FALSE(editor->writeItems({ drive }));

    // Validation sees only the types on offer, never the payload, so the row number inside can
    // first be checked in acceptDrop().
    const std::set<std::string> reorderType { EffectReorderDragType };
    EXPECT_FALSE(editor->validateDrop(reorderType, nullptr, -1).accepted) << "a drop onto a row";
    EXPECT_FALSE(editor->validateDrop(reorderType, drive, 0).accepted);
    EXPECT_FALSE(editor->validateDrop({ "text/plain" }, nullptr, 1).accepted);
    // The panel moves the drop to a place it can use. Effect a is at 0, so any gap among its own
    // rows becomes the root's gap 0 + 1 = 1, given with a null item.
    const EffectEditor::Drop among = editor->validateDrop(reorderType, a, 2);
    EXPECT_TRUE(among.accepted);
    EXPECT_EQ(among.item, nullptr);
    EXPECT_EQ(among.childIndex, 1) << "among an effect's rows: right after the effect";

    // The first of three dropped at the end lands last; dropped at 1 it stays.
    EXPECT_TRUE(editor->acceptDrop(reorder(0), true, nullptr, 3));
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "B", "C", "A" }));
    // Here -1 means the end, although validateDrop() turns it down for a drag over the outline.
    // The effect is already last, so the drop is accepted and the order stays.
    EXPECT_TRUE(editor->acceptDrop(reorder(2), true, nullptr, -1));
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "B", "C", "A" }));
    // Gap 1 is directly behind the effect at 0, so B is dropped where it already is.
    EXPECT_TRUE(editor->acceptDrop(reorder(0), true, nullptr, 1));
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "B", "C", "A" }));
    EXPECT_EQ(EffectUtilities::engineEffect(row(0)->effectAtIndex(2))->getAudioUnit(),
        EffectUtilities::engineEffect(a)->getAudioUnit())
        << "the engine moved with the row";

    // Places and rows the drag cannot mean are refused, and nothing moves.
    EXPECT_FALSE(editor->acceptDrop(reorder(7), true, nullptr, 0));
    EXPECT_FALSE(editor->acceptDrop(reorder(-1), true, nullptr, 0));
    EXPECT_FALSE(editor->acceptDrop(reorder(foundation::PropertyList("first")), true, nullptr, 0));
    EXPECT_FALSE(editor->acceptDrop(reorder(1), true, nullptr, 9));
    EXPECT_FALSE(editor->acceptDrop(reorder(1), true, nullptr, -5));
    EXPECT_FALSE(editor->acceptDrop(reorder(1), false, nullptr, 0)) << "reorders come only from this outline";
    EXPECT_FALSE(editor->acceptDrop(reorder(1), true, a, 0)) << "a drop onto an effect";
    EXPECT_FALSE(editor->acceptDrop({ "text/plain", foundation::PropertyList::dictionary() }, true, nullptr, 0));
    EXPECT_EQ(effectNames(0), (std::vector<std::string> { "B", "C", "A" }));

    // An effect from the chooser dropped among an effect's rows lands right after that effect.
    const auto& keys = editor->effectChooser()->sortedCategoryKeys();
    editor->effectChooser()->shouldSelectRow(
        EffectChooser::kManufacturerTable, int(std::find(keys.begin(), keys.end(), "Zorbek") - keys.begin()));
    // Row 0 counts within the effects of the manufacturer just selected, so the selection has to
    // come first.
    const auto chooserDrag = editor->effectChooser()->writeRows(EffectChooser::kEffectTable, { 0 });
    ASSERT_TRUE(chooserDrag);
    const EffectEditor::Drop place = editor->validateDrop({ EffectChooserDragType }, row(0)->effectAtIndex(0), 3);
    ASSERT_TRUE(place.accepted);
    // The drop is made with the item and index that validation returned, not with those first
    // proposed: gap 3 among the first effect's rows has become gap 1 of the root.
    EXPECT_TRUE(editor->acceptDrop(*chooserDrag, false, place.item, place.childIndex));
    pump();
    ASSERT_EQ(row(0)->numberOfEffects(), 4u);
    EXPECT_EQ(row(0)->effectAtIndex(1)->name(), editor->effectChooser()->objectValue(EffectChooser::kEffectTable, 0));
    foundation::PropertyList outside = foundation::PropertyList::dictionary();
    outside.set("Row", foundation::PropertyList(std::int64_t(999)));
    // The chooser's row number is checked against its table as well, so a payload naming row 999
    // adds nothing.
    EXPECT_FALSE(editor->acceptDrop({ EffectChooserDragType, outside }, false, nullptr, 0));
    EXPECT_EQ(row(0)->numberOfEffects(), 4u);

    RecordingDocument document(song.get());
    // The row now reads B, the new effect, C, A, so row 3 is A. With a document the drop still
    // reports success, but the move is only handed over.
    EXPECT_TRUE(editor->acceptDrop(reorder(3), true, nullptr, 0));
    EXPECT_EQ(document.log, (std::vector<std::string> { "move A to 0" }));
}

TEST_F(EditorPanel, TypingSelectsTheEffectOfThatName)
{
    bindTo(2);
    for (const char* name : { "Chorus", "Drive", "Delay" })
        addEffect(row(2), kPresetUnit, name);
    editor->reloadOutline();
    EXPECT_EQ(editor->typeAheadItems(), (QStringList { "Chorus", "Drive", "Delay" }));
    // All characters of one call share a single event and so a single time. The time is passed in,
    // which lets the test leave a pause without waiting.
    auto type = [&](const char* text, double at) {
        foundation::Ref<ui::Event> event = ui::Event::keyEvent(QString(text).toStdU16String(), 0, at);
        for (const QChar c : QString(text))
            editor->typeAhead()->processCharacter(c.unicode(), event.get());
    };
    // The letter "d" alone would fit both Drive and Delay; the "e" settles it for Delay, at index
    // 2.
    type("de", 1.0);
    EXPECT_EQ(editor->selectedItems(), std::vector<Object*> { row(2)->effectAtIndex(2) });
    // Four seconds later the earlier letters no longer count. Were they kept, the text would be
    // "dec", which matches no effect.
    type("c", 5.0);
    EXPECT_EQ(editor->selectedItems(), std::vector<Object*> { row(2)->effectAtIndex(0) });
}

TEST_F(EditorPanel, TheKeyboardIsRomanWhileThePanelIsKey)
{
    // Starting from a script other than Roman makes both halves visible: the switch when the panel
    // becomes key, and the return to the earlier script, not to a fixed one, when it resigns.
    ui::KeyboardScript::setCurrentKeyScript(ui::KeyboardScript::smCyrillic);
    editor->windowDidBecomeKey();
    EXPECT_EQ(
        ui::KeyboardScript::getScriptManagerVariable(ui::KeyboardScript::smKeyScript), ui::KeyboardScript::smRoman);
    EXPECT_TRUE(ui::KeyboardScript::isKeyboardSwitchingDisabled());
    editor->windowDidResignKey();
    EXPECT_EQ(
        ui::KeyboardScript::getScriptManagerVariable(ui::KeyboardScript::smKeyScript), ui::KeyboardScript::smCyrillic);
    EXPECT_FALSE(ui::KeyboardScript::isKeyboardSwitchingDisabled());
    // The keyboard state is static and shared by the whole process, so it is put back for the
    // tests that follow.
    ui::KeyboardScript::reset();

    // The divider may go down to 600 - 71 = 529. A proposal of 500 is within that and stays; 580
    // is cut back to 529.
    EXPECT_EQ(EffectEditor::constrainSplitPosition(500.0f, 600.0f), 500.0f);
    EXPECT_EQ(EffectEditor::constrainSplitPosition(580.0f, 600.0f), 529.0f) << "71 points stay below the divider";
}

TEST_F(EditorPanel, AMoveInAnEffectsOwnEditorBecomesAnEditOfTheSong)
{
    LoopEffect* effect = shownEffectWithItsOwnEditor();
    // This is the engine's unit. Setting a value on it directly is what an effect's own editor
    // does, and the song's parameter does not know of it until a notice arrives.
    AudioUnit unit = EffectUtilities::engineEffect(effect)->getAudioUnit();

    // Without a document the song takes the unit's values.
    AudioUnitSetParameter(unit, kDrive, kAudioUnitScope_Global, 0, 0.8f, 0);
    // This notice names no effect, unlike the one further down, so the panel has to go by the
    // effects it shows.
    foundation::DistributedNotificationCenter::defaultCenter().post(VORNUserMovedControlNotification);
    pump();
    pump();
    EXPECT_FLOAT_EQ(parameter(effect, kDrive)->value(), 0.8f);

    // With one, what the user moved goes to the document; what stayed is not sent. Notices that
    // come together are followed once.
    RecordingDocument document(song.get());
    AudioUnitSetParameter(unit, kRate, kAudioUnitScope_Global, 0, 7.0f, 0);
    // Three notices are posted before the queue runs once, and the log must hold a single change.
    // Drive is absent from it because the song already has its 0.8.
    for (int i = 0; i < 3; ++i)
        foundation::NotificationCenter::defaultCenter().post(LoopAUViewParameterChangedNotification, effect);
    pump();
    EXPECT_EQ(document.log, (std::vector<std::string> { "change Rate to 7" }));
}

TEST_F(EditorPanel, ATimeMovedInItsEffectsOwnEditorWhileTheSongPlaysIsAnEditUnlessAnEnvelopeDrivesIt)
{
    LoopEffect* effect = shownEffectWithItsOwnEditor();
    AudioUnit unit = EffectUtilities::engineEffect(effect)->getAudioUnit();
    RecordingDocument document(song.get());
    // The transport has to be running, since this test is about edits made during playback; the
    // assertion below stops the test if it is not.
    configuration->startTransport();
    ASSERT_TRUE(configuration->playingTimeline());
    // Each move is written to the unit, announced and followed before the next, so two moves
    // cannot merge into one notice.
    auto moveInTheEditor = [&](AudioUnitParameterID id, float value) {
        AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
        foundation::NotificationCenter::defaultCenter().post(LoopAUViewParameterChangedNotification, effect);
        pump();
    };

    // Milliseconds and tempos are times, which follow the tempo only where an envelope plays them.
    ASSERT_TRUE(parameter(effect, kDelay)->tempoLinked());
    moveInTheEditor(kDelay, 400.0f);
    moveInTheEditor(kTempo, 80.0f);
    EXPECT_EQ(document.log, (std::vector<std::string> { "change Delay to 400", "change Tempo to 80" }));

    // An automated parameter's unit is moved by its envelope: the panel only takes the value over.
    document.log.clear();
    // Only this flag changes between the two moves of Delay, so it alone decides whether the
    // document hears of them.
    parameter(effect, kDelay)->setAutomated(true);
    moveInTheEditor(kDelay, 500.0f);
    EXPECT_EQ(document.log, std::vector<std::string> {});
    // The value still reaches the song's parameter, so the panel shows what the unit plays even
    // though no edit is recorded.
    EXPECT_EQ(parameter(effect, kDelay)->value(), 500.0f);
    configuration->stopTransport();
}

// The parameter cell

class ParameterCell : public testing::Test {
protected:
    // A data source that records what the cell passes on.
    class Recorder : public EffectParameterCell::DataSource {
    public:
        // The conversions give back a constant or the value itself, so what is recorded is what
        // the cell sent and not the work of an effect.
        float getTextBoxValueForTableColumn(const std::string&, Object*) override { return 0.0f; }
        float getTextBoxValueFromParameterValue(float value, const std::string&, Object*) override { return value; }
        void setObjectValue(const QVariant& value, const std::string& column, Object*) override
        {
            // Both lists grow together: entry i of each belongs to the same call.
            values.push_back(value);
            columns.push_back(column);
        }
        std::vector<QVariant> values;
        std::vector<std::string> columns;
    };
    static std::vector<std::string> titles(const std::vector<EffectParameterCell::MenuItem>& items)
    {
        std::vector<std::string> shown;
        // Only separators are replaced. Headers keep their titles, so the expected lists show them
        // like ordinary items.
        for (const auto& item : items)
            shown.push_back(item.kind == EffectParameterCell::MenuItem::Kind::Separator ? "---" : item.title);
        return shown;
    }
    // An entry for a single file: not a folder, and so without children. Folders are written out
    // where they are needed.
    static UserPresetEntry file(const std::string& name, const std::string& path) { return { name, path, false, {} }; }
};

TEST_F(ParameterCell, PartsHaveTheirFramesWithinTheCell)
{
    const ui::Rect cell { 0.0f, 0.0f, 200.0f, 20.0f };
    // The second argument is the width of the text field. With 2 points kept free on either side,
    // the slider runs from 2 to 200 - 2 - 40 = 158 and the field from 158 to 198, so they meet
    // without overlapping.
    const ui::Rect slider = EffectParameterCell::sliderFrameFromCellFrame(cell, 40.0f);
    EXPECT_EQ(slider.x, 2.0f);
    EXPECT_EQ(slider.x + slider.width, 158.0f);
    const ui::Rect field = EffectParameterCell::textFieldFrameFromCellFrame(cell, 40.0f);
    EXPECT_EQ(field.x, 158.0f);
    EXPECT_EQ(field.x + field.width, 198.0f);
    // The button keeps a width of 71 however wide the cell is. It starts 2 points in from the
    // cell's left edge and 1 point above its y.
    const ui::Rect button = EffectParameterCell::buttonFrameFromCellFrame({ 10.0f, 30.0f, 300.0f, 18.0f });
    EXPECT_EQ(button, (ui::Rect { 12.0f, 29.0f, 71.0f, 18.0f }));
    // The pop-up takes its text's width plus 26, here 90 + 26 = 116, within two limits. A cell of
    // 100 leaves room for 100 - 4 = 96, and a text of 180 is held to 176 although the cell would
    // have space for more.
    EXPECT_EQ(EffectParameterCell::popupFrameFromCellFrame({ 0.0f, 0.0f, 300.0f, 20.0f }, 90.0f).width, 116.0f);
    EXPECT_EQ(EffectParameterCell::popupFrameFromCellFrame({ 0.0f, 0.0f, 100.0f, 20.0f }, 90.0f).width, 96.0f);
    EXPECT_EQ(EffectParameterCell::popupFrameFromCellFrame({ 0.0f, 0.0f, 300.0f, 20.0f }, 180.0f).width, 176.0f);
    // The radios stand side by side: the first starts at 3 and is 34 wide, so the second starts at
    // 37.
    EXPECT_EQ(EffectParameterCell::onRadioFrameFromCellFrame(cell), (ui::Rect { 3.0f, 0.0f, 34.0f, 15.0f }));
    EXPECT_EQ(EffectParameterCell::offRadioFrameFromCellFrame(cell), (ui::Rect { 37.0f, 0.0f, 34.0f, 15.0f }));

    Ref<EffectParameterCell> made = EffectParameterCell::create();
    made->setDisplayMode(EffectParameterCell::kShowsIndexedSlider);
    made->setNumberOfIndexedValues(4);
    made->setDisplayMode(EffectParameterCell::kShowsSlider);
    EXPECT_EQ(made->numberOfIndexedValues(), 0) << "only the indexed slider counts values";
}

TEST_F(ParameterCell, ThePopupMenuTagsItsItemsAndMarksThePresetChosen)
{
    Ref<EffectParameterCell> cell = EffectParameterCell::create();
    cell->setMinValue(5.0);
    cell->setIntValue(6);
    // Tags count up from the minimum, so the three names get 5, 6 and 7, and the cell's value 6
    // picks "y". With tags from 0 the same value would match nothing.
    cell->setPopupItems({ "x", "y", "z" }, {}, false);
    ASSERT_EQ(cell->popupItems().size(), 3u);
    EXPECT_EQ(cell->popupItems()[0].tag, 5);
    EXPECT_EQ(cell->popupItems()[2].tag, 7);
    EXPECT_EQ(cell->popupItems()[1].state, EffectParameterCell::MenuItem::kOn);
    EXPECT_EQ(cell->selectedPopupItem()->title, "y");

    cell->setMinValue(0.0);
    // The value -1 matches no tag. With no presets of either kind, the disabled line "No Presets"
    // stands as the selected item, so the closed pop-up still has a text.
    cell->setIntValue(-1);
    cell->setPopupItems({}, {}, true);
    EXPECT_EQ(titles(cell->popupItems()),
        (std::vector<std::string> { "No Presets", "---", "Save Preset\u2026", "Manage Presets\u2026" }));
    EXPECT_FALSE(cell->popupItems()[0].isEnabled());
    EXPECT_EQ(cell->selectedPopupItem()->title, "No Presets");

    // A preset in the maker's folder itself: no current-preset block.
    const std::string root = "/home/u/.local/share/Audio/Presets/Testworks/AUPreset Gain/";
    const UserPresets presets { file("Live", root + "Live.aupreset"),
        { "Stage", root + "Stage", true, { file("Loud", root + "Stage/Loud.aupreset") } } };
    // The value is set before the items, here and below, and the items are set again after each
    // new value, so the check marks are made for the value that is current.
    cell->setObjectValue(QString::fromStdString(root + "Live.aupreset"));
    cell->setPopupItems({ "Gentle" }, presets, true);
    EXPECT_EQ(titles(cell->popupItems()),
        (std::vector<std::string> { "Factory Presets", "Gentle", "---", "User Presets", "Live", "Stage", "---",
            "Save Preset\u2026", "Manage Presets\u2026" }));
    // Index 4 is "Live", after the factory header, "Gentle", the separator and the user header.
    EXPECT_EQ(cell->popupItems()[4].state, EffectParameterCell::MenuItem::kOn);
    EXPECT_EQ(cell->selectedPopupItem()->title, "Live");

    // One in a sub-folder: the block on top, the folder marked mixed.
    cell->setObjectValue(QString::fromStdString(root + "Stage/Loud.aupreset"));
    cell->setPopupItems({ "Gentle" }, presets, true);
    EXPECT_EQ(titles(cell->popupItems()),
        (std::vector<std::string> { "Current Preset", "Loud", "---", "Factory Presets", "Gentle", "---", "User Presets",
            "Live", "Stage", "---", "Save Preset\u2026", "Manage Presets\u2026" }));
    EXPECT_EQ(cell->selectedPopupItem()->title, "Loud");
    // The block on top adds three lines, a header, the name and a separator, which moves "Stage"
    // from 5 to 8. "Loud" now appears twice, on top as the selected item and in the folder's
    // submenu with its own mark.
    const auto& stage = cell->popupItems()[8];
    EXPECT_EQ(stage.state, EffectParameterCell::MenuItem::kMixed);
    ASSERT_EQ(stage.submenu.size(), 1u);
    EXPECT_EQ(stage.submenu[0].state, EffectParameterCell::MenuItem::kOn);
}

TEST_F(ParameterCell, ActionsPassTheirValuesOn)
{
    // The recorder and the item are declared before the cell, so they are destroyed after it and
    // the cell never outlives the source it reports to.
    Recorder recorder;
    Ref<LoopParameter> item = LoopParameter::create();
    Ref<EffectParameterCell> cell = EffectParameterCell::create();
    cell->setTracking(&recorder, EffectEditor::kParameterColumn, item.get());
    cell->changeParameterValue(0.25);
    cell->clickButton();
    cell->onRadioClicked(true);
    cell->offRadioClicked(true);
    // A file whose name is no UTF-8 goes on under its own bytes.
    const std::string bytes = "/p\xff\xfe.aupreset";
    cell->setPopupItems({ "a", "b" }, { file("P\xff\xfe", bytes) }, false);
    cell->selectPopup(cell->popupItems()[1]);
    cell->selectPopup(cell->popupItems().back());
    EffectParameterCell::MenuItem header;
    header.kind = EffectParameterCell::MenuItem::Kind::Header;
    // A header is no choice and must send nothing. Seven actions have been made by now, and six
    // values are expected.
    cell->selectPopup(header);
    ASSERT_EQ(recorder.values.size(), 6u);
    EXPECT_EQ(recorder.values[0], QVariant(0.25f));
    // The button has no value of its own and sends 1.
    EXPECT_EQ(recorder.values[1], QVariant(1.0f));
    EXPECT_EQ(recorder.values[2], QVariant(true));
    EXPECT_EQ(recorder.values[3], QVariant(false));
    EXPECT_EQ(recorder.values[4], QVariant(1));
    EXPECT_EQ(EffectParameterCell::presetPathOfValue(recorder.values[5]), bytes);
    // The way back: a value made from the raw path has to find the same item again, by its bytes
    // and not by its title.
    cell->setObjectValue(EffectParameterCell::valueOfPresetPath(bytes));
    cell->setPopupItems({ "a", "b" }, { file("P\xff\xfe", bytes) }, false);
    EXPECT_EQ(cell->popupItems().back().state, EffectParameterCell::MenuItem::kOn) << "the bytes stand for the item";
    // The addresses are compared, so the selected item is an element of the cell's own list. Do
    // not keep the pointer past the next setPopupItems().
    EXPECT_EQ(cell->selectedPopupItem(), &cell->popupItems().back());
    EXPECT_EQ(recorder.columns.front(), "ParameterColumn");
}

TEST_F(ParameterCell, TypedNumbersReadAsMeantWhateverTheDecimalSeparator)
{
    struct Case {
        QLocale locale;
        const char* text;
        float number;
    };
    // A separator foreign to the locale is read as the decimal one if it cannot be grouping. In
    // the United States "1,500" is a proper group of three and means 1500, while "0,25" is not and
    // means 0.25; in Germany "2.5" is 2.5 by the same reasoning.
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), "1,234.5", 1234.5f },
        { QLocale(QLocale::English, QLocale::UnitedStates), "0.25", 0.25f },
        { QLocale(QLocale::English, QLocale::UnitedStates), "0,25", 0.25f },
        { QLocale(QLocale::English, QLocale::UnitedStates), "1,500", 1500.0f },
        { QLocale(QLocale::German, QLocale::Germany), "0,25", 0.25f },
        { QLocale(QLocale::German, QLocale::Germany), "1.234,5", 1234.5f },
        { QLocale(QLocale::German, QLocale::Germany), "2.5", 2.5f },
        { QLocale(QLocale::German, QLocale::Germany), "0.75", 0.75f },
        { QLocale(QLocale::German, QLocale::Germany), "-12,75", -12.75f },
        { QLocale(QLocale::French, QLocale::France), "3.5", 3.5f },
    };
    // A default-constructed QLocale takes the default in force at this moment. That default
    // belongs to the whole process, so it is kept here and set again at the end.
    const QLocale before;
    for (const Case& each : cases) {
        // The locale is set before the cell is made, so the cell's formatter is created under it.
        QLocale::setDefault(each.locale);
        Ref<EffectParameterCell> cell = EffectParameterCell::create();
        // The range is wide enough for every number in the table, since a number outside it would
        // be refused at the end of editing.
        cell->setMinValue(-2000.0);
        cell->setMaxValue(2000.0);
        const ui::NumberFormatter& formatter = cell->formatter();
        EXPECT_TRUE(EffectTextFieldCell::canEndEditing(formatter, each.text)) << each.text;
        // Typed one character at a time, the text stays as typed.
        QString typed;
        // What was accepted becomes the start of the next step, as in a real field. Unfinished
        // text such as "-" or "1," must therefore pass too, or a character would be missing from
        // the result.
        for (const QChar c : QString(each.text))
            typed = EffectTextFieldCell::acceptedPartialText(formatter, typed + c);
        EXPECT_EQ(typed, each.text) << each.locale.name().toStdString();
        const auto number = EffectTextFieldCell::numberFromText(formatter, each.text, false);
        ASSERT_TRUE(number) << each.text;
        EXPECT_FLOAT_EQ(*number, each.number) << each.text << " in " << each.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Ref<EffectParameterCell> cell = EffectParameterCell::create();
    cell->setMinValue(0.0);
    cell->setMaxValue(10.0);
    cell->setFloatValue(0.0f);
    EXPECT_EQ(EffectTextFieldCell::acceptedPartialText(cell->formatter(), "1a"), "1") << "a letter goes at once";
    // In this locale the text means 12.5, and the maximum is 10.
    EXPECT_FALSE(EffectTextFieldCell::canEndEditing(cell->formatter(), "12,5")) << "above the maximum";
    EXPECT_FALSE(EffectTextFieldCell::canEndEditing(cell->formatter(), ""));
    // The last argument asks for a whole number. The fraction is cut off, not rounded: 2.9 gives
    // 2.
    EXPECT_EQ(EffectTextFieldCell::numberFromText(cell->formatter(), "2,9", true), 2.0f) << "indexed: whole numbers";
    QLocale::setDefault(before);
}

// The windows and the panel are main-thread objects: in a checked build a call from another thread
// aborts at the entry point, before it touches a widget or the song.
TEST(EditorWindowDeathTest, TESSARYN_CHECKED_BUILD_TEST(EntryPointsAbortOffTheMainThread))
{
    // In this style the child process starts the test program afresh instead of only forking,
    // which matters because a fork copies just the calling thread, and the statement below starts
    // one of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The join keeps the child waiting for the thread, so the abort happens within the statement.
    // The message is matched as a regular expression against the child's error output, so dying
    // for another reason does not pass.
    EXPECT_DEATH(std::thread([] { CustomEffectWindow::create({}); }).join(),
        "CustomEffectWindow::create.*runs on the main thread, called on another");
}

} // namespace
} // namespace morvenatest
