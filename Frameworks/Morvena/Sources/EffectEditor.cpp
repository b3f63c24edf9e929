/*
 * Keeps the state of the effect panel, that is the song and row it shows and the selected outline
 * items, and carries edits to the song and to the audio units. bindToModel picks a row and
 * bindToRow prepares its effects; after most edits reloadOutline prunes the selection, redraws and
 * notes the units' values. Adding, removing, moving and parameter changes go through the
 * EffectHostDocument when the song has one, otherwise straight to the model and the engine. Moves
 * made in an effect's own editor come back as notifications and are recognised by comparing the
 * unit's values with those noted before.
 */
#include "Morvena/EffectEditor.h"

#include <algorithm>

#include "Document/Envelope.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Document/LoopSequence.h"
#include "Document/VideoSection.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleManSequencer.h"
#include "Morvena/Categories/AUExtras.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/MorvenaBundle.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/Document.h"
#include "UI/Events/KeyboardScript.h"

using foundation::Object;
using foundation::Ref;

namespace {

// The outline hands its items over as plain Objects, and these casts tell the kinds apart. A null
// item, which stands for the outline's root, gives null from all three, so callers need not test
// for it first.
LoopEffect* asEffect(Object* item) { return dynamic_cast<LoopEffect*>(item); }
LoopParameter* asParameter(Object* item) { return dynamic_cast<LoopParameter*>(item); }
LoopEffectPresetManager* asPresetRow(Object* item) { return dynamic_cast<LoopEffectPresetManager*>(item); }

// The rows of an effect in the outline: its preset row (when it has a preset manager), then its
// displayable parameters.
std::vector<Object*> childrenOf(LoopEffect* effect)
{
    std::vector<Object*> children;
    if (Object* presets = effect->presetManager())
        children.push_back(presets);
    // Null parameters are left out, so the list can be shorter than this count. numberOfChildren
    // and child both go by the list, never by the count, which keeps their indexes in step.
    const std::uint32_t count = effect->numberOfDisplayableParameters();
    for (std::uint32_t i = 0; i < count; ++i)
        if (LoopParameter* parameter = effect->displayableParameterAtIndex(i))
            children.push_back(parameter);
    return children;
}

// Reads a cell's value back into a preset, either a path or a number. The path is tried first
// because toInt gives 0 for what it cannot convert, which would turn a path into preset number 0.
LoopEffect::Preset presetOfValue(const QVariant& value)
{
    if (std::optional<std::string> path = EffectParameterCell::presetPathOfValue(value))
        return LoopEffect::Preset(std::move(*path));
    return LoopEffect::Preset(std::int32_t(value.toInt()));
}

// The inverse of presetOfValue. std::get throws when the variant holds another type, so a further
// kind of preset would need a branch of its own here.
QVariant valueOfPreset(const LoopEffect::Preset& preset)
{
    if (const auto* number = std::get_if<std::int32_t>(&preset))
        return QVariant(int(*number));
    return EffectParameterCell::valueOfPresetPath(std::get<std::string>(preset));
}

// Only the first object of the video sequence is looked at. A missing or empty video sequence, a
// first object that is no VideoSection and a missing or empty audio sequence all give false. The
// model itself must not be null.
bool songHasMovieAudio(LoopModel* model)
{
    LoopSequence* video = model->videoSequence();
    auto* section
        = video && video->numberOfObjects() > 0 ? dynamic_cast<VideoSection*>(video->objectAtIndex(0)) : nullptr;
    LoopSequence* audio = section ? section->audioSequence() : nullptr;
    return audio && audio->numberOfObjects() > 0;
}

} // namespace

Ref<EffectEditor> EffectEditor::create() { return Ref<EffectEditor>(new EffectEditor); }

EffectEditor::EffectEditor()
    : m_effectChooser(EffectChooser::create(this))
    , m_typeAhead(foundation::make<LoopTypeAhead>())
{
    MAIN_THREAD;
    m_typeAhead->setDataSource(this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The observers capture a bare this, so their tokens are collected in m_observers for the
    // destructor to remove.
    auto observe = [&](const char* name, const char* action, void (EffectEditor::*handler)()) {
        m_observers.push_back(center.addObserver(name, {},
            [this, action, handler](const foundation::Notification&) { follow(action, [&] { (this->*handler)(); }); }));
    };
    // A changed track name is followed twice: here for the names in the track pop-up, and further
    // down for the titles of the editor windows.
    for (const char* name : { LoopDidAddRowNotification, LoopDidRemoveRowNotification,
             LoopDidChangeTrackNameNotification, LoopDidChangeVideoSequenceNotification })
        observe(name, "Follow Rows", &EffectEditor::rowsChanged);
    for (const char* name :
        { LoopDidAutomateEffectParameterNotification, LoopDidUnautomateEffectParameterNotification })
        observe(name, "Follow Automation", &EffectEditor::automationChanged);
    observe(LoopDidChangeEffectParameterNotification, "Follow Parameters", &EffectEditor::parameterChanged);
    observe(LoopDidChangeEffectPresetNotification, "Follow Presets", &EffectEditor::effectPresetChanged);
    // A drag in an effect's editor sends many of these: the panel follows once per turn of the main thread.
    auto followEditors = [this](const foundation::Notification&) {
        if (m_followEditorsScheduled)
            return;
        m_followEditorsScheduled = true;
        // The posted block holds a Ref, so the panel lives until the block has run. The flag is
        // cleared before the panel follows, so a notification that arrives meanwhile schedules
        // another turn instead of being lost. Thirty notifications within one turn lead to a
        // single call.
        foundation::MainThread::post([self = Ref<EffectEditor>(this)] {
            self->m_followEditorsScheduled = false;
            self->follow("Follow Effect Editor", [&] { self->advancedEditorParameterChanged(); });
        });
    };
    m_observers.push_back(center.addObserver(LoopAUViewParameterChangedNotification, {}, followEditors));
    auto observeGesture = [&](const char* name, void (EffectEditor::*handler)(LoopEffect*)) {
        m_observers.push_back(
            center.addObserver(name, {}, [this, handler](const foundation::Notification& notification) {
                if (auto* effect = notification.objectAs<LoopEffect>())
                    follow("Follow Effect Editor", [&] { (this->*handler)(effect); });
            }));
    };
    // The editor windows' titles name the song and the row.
    for (const char* name : { ui::DocumentDidChangeFileNameNotification, LoopDidChangeTrackNameNotification })
        observe(name, "Follow Names", &EffectEditor::namesChanged);
    observeGesture(LoopAUViewGestureDidBeginNotification, &EffectEditor::editorGestureBegan);
    observeGesture(LoopAUViewGestureDidEndNotification, &EffectEditor::editorGestureEnded);
    m_observers.push_back(foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        VORNUserMovedControlNotification, {}, followEditors));
    updateButtons();
}

EffectEditor::~EffectEditor()
{
    // The observers go first, so that no notification reaches a panel half taken down. The
    // tracking group is closed while m_model is still set, because endParameterTracking finds the
    // undo manager through it. The chooser and the type-ahead are reference counted and may live
    // on, so their pointers back to this panel are cleared.
    for (foundation::ObserverToken& observer : m_observers)
        observer.remove();
    endParameterTracking();
    releasePresetManagers(m_model);
    m_effectChooser->setPanel(nullptr);
    m_typeAhead->setDataSource(nullptr);
}

// Null detaches the view, and the panel goes on working without one. A new view is told to read
// the pop-up, the outline and the buttons at once, since it has missed the earlier changes.
void EffectEditor::setView(View* view)
{
    MAIN_THREAD;
    m_view = view;
    if (m_view) {
        m_view->trackPopupChanged();
        m_view->reloadOutline();
        m_view->buttonsChanged();
    }
}

QWidget* EffectEditor::window() const { return m_view ? m_view->window() : nullptr; }

void EffectEditor::follow(const char* action, const std::function<void()>& body)
{
    MAIN_THREAD;
    ui::ActionBoundary::perform(action, window(), body);
}

// The gate in front of adding, removing, resetting and changing the row: when the outline refuses
// to become first responder, the caller gives up before it has changed anything. Without a view
// there is nothing to refuse, so the answer is true.
bool EffectEditor::outlineCanBecomeFirstResponder() const { return !m_view || m_view->makeOutlineFirstResponder(); }

Configuration* EffectEditor::documentConfiguration() const
{
    EffectHostDocument* document = EffectHostDocument::of(m_model);
    return document ? document->configuration() : nullptr;
}

// A song without a document, or a document without a configuration, counts as not playing.
bool EffectEditor::timelineIsPlaying() const
{
    Configuration* configuration = documentConfiguration();
    return configuration && configuration->playingTimeline();
}

// Clears only the managers whose controller is this panel; a manager that belongs to another
// controller stays on its effect.
void EffectEditor::releasePresetManagers(LoopModel* model)
{
    for (LoopRow* row : EffectUtilities::rowsWithEffects(model))
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            if (LoopEffect* effect = row->effectAtIndex(i))
                if (auto* manager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager());
                    manager && manager->controller() == this)
                    effect->setPresetManager(nullptr);
}

// Binding

void EffectEditor::bindToModel(LoopModel* model)
{
    MAIN_THREAD;
    // Binding the same song again changes nothing, so the shown row and the selection stay.
    if (model == m_model)
        return;
    // Must run before m_model changes: the group is open in the undo manager of the song being
    // left, and endParameterTracking reaches that manager through m_model.
    endParameterTracking();
    // The song shown before keeps no preset manager of this panel: they come again with it.
    releasePresetManagers(m_model);
    m_model = model;
    m_modelHold = model;
    // The old row belongs to the song being left. It is cleared before the pop-up is told of the
    // change, because trackPopupSelectedIndex compares the new song's items with m_row.
    m_row = nullptr;
    bindTrackPopupToModel(model);
    LoopRow* row = nullptr;
    // The first selected row is shown, or the master row when none is selected. Without a song the
    // row stays null and the panel shows no effects.
    if (model)
        row = model->firstSelectedRow() ? model->firstSelectedRow() : model->masterRow();
    bindToRow(row);
    showCustomUIWindows();
}

void EffectEditor::bindTrackPopupToModel(LoopModel*)
{
    if (m_view)
        m_view->trackPopupChanged();
}

// Lists the master row, a separator, the movie's audio row when the song has movie audio, and then
// the other rows in song order. The loop skips the master row because it already stands first. The
// list is built anew on each call, so an index holds only until the rows change. With three
// ordinary rows and no movie audio, the items are numbered 0 to 4 and the third row is item 4.
std::vector<EffectEditor::TrackPopupItem> EffectEditor::trackPopupItems() const
{
    MAIN_THREAD;
    std::vector<TrackPopupItem> items;
    if (!m_model)
        return items;
    items.push_back({ MorvenaBundle::localizedString("Master Effects"), m_model->masterRow(), false });
    items.push_back({ std::string(), nullptr, true });
    if (songHasMovieAudio(m_model))
        if (LoopRow* movieAudio = m_model->movieAudioRow())
            items.push_back({ movieAudio->name(), movieAudio, false });
    for (std::uint32_t i = 0; i < m_model->numberOfRows(); ++i)
        if (LoopRow* row = m_model->rowAtIndex(i); row && row != m_model->masterRow())
            items.push_back({ row->name(), row, false });
    return items;
}

bool EffectEditor::isTrackPopupEnabled() const { return m_model && m_model->numberOfRows() > 0; }

// The index counts the separator as an item. The separator's row is null, so without the
// isSeparator test it would match when no row is shown; that case has to give -1.
int EffectEditor::trackPopupSelectedIndex() const
{
    MAIN_THREAD;
    const auto items = trackPopupItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].isSeparator && items[i].row == m_row)
            return int(i);
    return -1;
}

// Null shows no row. The selection is emptied first because its items belong to the row shown
// before. The effects get their preset managers before the view reloads, since childrenOf adds a
// preset row only for an effect that has one. The chooser is told last, as its add button depends
// on the panel having a current row.
void EffectEditor::bindToRow(LoopRow* row)
{
    MAIN_THREAD;
    m_row = row;
    m_selectedItems.clear();
    if (row)
        bindToEffects(row);
    if (m_view) {
        m_view->trackPopupChanged();
        m_view->reloadOutline();
        m_view->selectionChanged();
    }
    updateButtons();
    m_effectChooser->selectionDidChange();
}

void EffectEditor::bindToEffects(LoopRow* row)
{
    FOUNDATION_REQUIRE(row);
    // The chooser's lists are filled on first use, before it is asked below which effects are
    // missing.
    if (m_effectChooser->sortedCategoryKeys().empty())
        m_effectChooser->findEffects();
    for (std::uint32_t i = 0; i < row->numberOfEffects(); ++i) {
        LoopEffect* effect = row->effectAtIndex(i);
        FOUNDATION_REQUIRE(effect);
        // A missing effect is not given a preset manager here, but it stays in the outline with
        // its name and parameters.
        if (m_effectChooser->effectIsMissing(effect))
            continue;
        presetManagerOf(effect);
    }
}

// Makes a manager only when the effect has none, so bindToEffects can run at each reload and still
// touch only the effects that are new. The returned pointer is not the caller's to release.
LoopEffectPresetManager* EffectEditor::presetManagerOf(LoopEffect* effect)
{
    if (auto* existing = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()))
        return existing;
    Ref<LoopEffectPresetManager> manager = LoopEffectPresetManager::create(effect, this);
    FOUNDATION_REQUIRE_DESCRIBED(manager, "presetManager");
    effect->setPresetManager(manager.get());
    return manager.get();
}

void EffectEditor::openEditor()
{
    MAIN_THREAD;
    m_effectChooser->reloadChooser();
    if (m_view)
        m_view->orderFront();
}

void EffectEditor::reloadOutline()
{
    MAIN_THREAD;
    // indexOfRow answers with numberOfRows for a row the song does not hold: in a song of four
    // rows, index 4 means the shown row is gone. The master and movie audio rows are tested apart
    // from that index. rowsChanged then chooses another row and does the redrawing, so nothing
    // below is needed.
    if (m_row && m_model && m_row != m_model->masterRow() && m_row != m_model->movieAudioRow()
        && m_model->indexOfRow(m_row) == m_model->numberOfRows()) {
        rowsChanged();
        return;
    }
    if (m_row)
        bindToEffects(m_row);
    // Items that left the outline leave the selection.
    std::vector<Object*> kept;
    // Each item is traced to its effect: an effect is its own, while a parameter and a preset row
    // name theirs. Only items whose effect is still on the shown row are kept, and an item that
    // leads to no effect is dropped.
    for (Object* item : m_selectedItems) {
        LoopEffect* effect = asEffect(item);
        if (!effect) {
            if (auto* parameter = asParameter(item))
                effect = parameter->effect();
            else if (auto* presets = asPresetRow(item))
                effect = presets->effect();
        }
        if (effect && m_row && effect->row() == m_row)
            kept.push_back(item);
    }
    // The kept items are a subsequence of the old selection, so equal sizes mean that nothing was
    // dropped.
    const bool selectionChanged = kept.size() != m_selectedItems.size();
    m_selectedItems = std::move(kept);
    // Notes the units' values after the panel's own change, so that advancedEditorParameterChanged
    // does not later take that change for a move made in an effect's editor.
    rememberUnitValues();
    if (m_view) {
        m_view->reloadOutline();
        if (selectionChanged)
            m_view->selectionChanged();
    }
    updateButtons();
    m_effectChooser->selectionDidChange();
}

void EffectEditor::rowsChanged()
{
    MAIN_THREAD;
    // The master row stays valid as long as there is a song, and an ordinary row while the song
    // can find it. The movie audio row counts only while the song has movie audio, just as in
    // trackPopupItems, so the panel never stays on a row its own pop-up no longer offers.
    const bool survives = m_row && m_model
        && (m_row == m_model->masterRow() || m_model->indexOfRow(m_row) != m_model->numberOfRows()
            || (m_row == m_model->movieAudioRow() && songHasMovieAudio(m_model)));
    bindTrackPopupToModel(m_model);
    if (survives) {
        if (m_view) {
            m_view->trackPopupChanged();
            m_view->reloadOutline();
        }
        return;
    }
    // The shown row is gone, so the choice is made as in bindToModel: the first selected row, else
    // the master row, else none.
    LoopRow* row = nullptr;
    if (m_model)
        row = m_model->firstSelectedRow() ? m_model->firstSelectedRow() : m_model->masterRow();
    bindToRow(row);
}

// The effects' own editor windows

void EffectEditor::showCustomUIWindows()
{
    MAIN_THREAD;
    for (LoopRow* row : EffectUtilities::rowsWithEffects(m_model)) {
        FOUNDATION_REQUIRE(row);
        for (std::uint32_t i = 0; i < row->numberOfEffects(); ++i) {
            LoopEffect* effect = row->effectAtIndex(i);
            FOUNDATION_REQUIRE(effect);
            // All rows with effects are covered, not just the shown one. A window counts when the
            // user opened it or when it is hidden at the moment.
            if (effect->userOpenedCustomUI() || effect->isCustomEffectWindowHidden())
                EffectUtilities::showCustomUI(effect);
        }
    }
}

// Only hides the windows, on all rows with effects; showCustomUIWindows looks at that hidden state
// when it brings windows back.
void EffectEditor::closeCustomUIWindows()
{
    MAIN_THREAD;
    for (LoopRow* row : EffectUtilities::rowsWithEffects(m_model)) {
        FOUNDATION_REQUIRE(row);
        for (std::uint32_t i = 0; i < row->numberOfEffects(); ++i) {
            LoopEffect* effect = row->effectAtIndex(i);
            FOUNDATION_REQUIRE(effect);
            effect->hideCustomEffectWindow();
        }
    }
}

// Adding

ui::AlertRequest EffectEditor::duplicateEffectPrompt()
{
    ui::AlertRequest alert;
    alert.title = MorvenaBundle::localizedString("EFFECT_EXISTS_TITLE");
    alert.message = MorvenaBundle::localizedString("EFFECT_EXISTS_MESSAGE");
    alert.defaultButton = MorvenaBundle::localizedString("EFFECT_EXISTS_DEFAULT_BUTTON");
    alert.alternateButton = MorvenaBundle::localizedString("EFFECT_EXISTS_ALT_BUTTON");
    // Dismissing the sheet counts as the default button, and addEffect goes on only for the
    // alternate one, so a dismissed sheet adds nothing.
    alert.cancelReturn = ui::kAlertDefaultReturn;
    return alert;
}

void EffectEditor::addEffect(LoopEffect* effect, AudioUnitInfo* info, int index, bool checkForDuplicates)
{
    MAIN_THREAD;
    if (!outlineCanBecomeFirstResponder())
        return;
    // The check compares components, not names or settings, and looks only at the shown row. The
    // same effect on another row does not lead to a question.
    if (checkForDuplicates && m_row) {
        bool duplicate = false;
        for (std::uint32_t i = 0; i < m_row->numberOfEffects(); ++i)
            if (LoopEffect* other = m_row->effectAtIndex(i); other && other->isSameComponent(effect))
                duplicate = true;
        if (duplicate) {
            const ui::AlertRequest alert = duplicateEffectPrompt();
            // The answer can come after this call has returned, when the caller's own references
            // are gone; acceptDrop, for one, holds the new effect only in a local Ref. The closure
            // therefore keeps the panel, the effect and its info alive.
            Ref<EffectEditor> self(this);
            Ref<LoopEffect> keptEffect(effect);
            Ref<AudioUnitInfo> keptInfo(info);
            ui::DialogService::current().beginAlertSheet(
                alert, window(), [self, keptEffect, keptInfo, index](int returnCode) {
                    if (returnCode != ui::kAlertAlternateReturn)
                        return;
                    // Calls the overload without the duplicate check, so the user is not asked a
                    // second time.
                    ui::ActionBoundary::perform("Add Effect", self->window(),
                        [&] { self->addEffect(keptEffect.get(), keptInfo.get(), index); });
                });
            return;
        }
    }
    addEffect(effect, info, index);
}

void EffectEditor::addEffect(LoopEffect* effect, AudioUnitInfo* info, int index)
{
    MAIN_THREAD;
    addEffect(effect, info, index, m_row);
}

void EffectEditor::addEffect(LoopEffect* effect, AudioUnitInfo*, int index, LoopRow* row)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    if (!outlineCanBecomeFirstResponder())
        return;
    Ref<LoopEffect> kept(effect);
    // The row's own song decides which document records the edit; the panel's song is used only
    // when no row is given. With a document a row is required, because the edit is recorded
    // against it.
    LoopModel* song = row ? row->model() : m_model;
    if (EffectHostDocument* document = EffectHostDocument::of(song)) {
        FOUNDATION_REQUIRE(row);
        document->performAddEffect(effect, row, index);
    } else if (m_model) {
        EffectUtilities::insertEffect(effect, row, index);
    }
    Ref<LoopEffectPresetManager> manager = LoopEffectPresetManager::create(effect, this);
    FOUNDATION_REQUIRE_DESCRIBED(manager, "presetManager");
    // The manager is attached and given the effect's present preset before the outline reloads, so
    // that the preset row appears with the right value at once.
    effect->setPresetManager(manager.get());
    manager->setCurrentPreset(effect->preset());
    // Has to come before reloadOutline: rememberUnitValues notes values only for effects marked as
    // having their own editor, and the new effect would otherwise be left out.
    m_effectChooser->findCustomUIForEffect(effect);
    reloadOutline();
}

// Deleting and resetting

void EffectEditor::removeEffects()
{
    MAIN_THREAD;
    if (!outlineCanBecomeFirstResponder())
        return;
    // Selected parameters and preset rows are passed over, so selecting a parameter never deletes
    // the effect it belongs to. This matches updateButtons, which enables deleting only when an
    // effect is selected.
    std::vector<Object*> effects;
    for (Object* item : m_selectedItems)
        if (asEffect(item))
            effects.push_back(item);
    removeItems(effects);
}

void EffectEditor::removeItems(const std::vector<Object*>& items)
{
    MAIN_THREAD;
    // Refs keep the effects alive through the loop, since taking one out of its row may release
    // the last other reference to it.
    std::vector<Ref<LoopEffect>> effects;
    for (Object* item : items)
        if (LoopEffect* effect = asEffect(item))
            effects.emplace_back(effect);
    if (!m_row)
        return;
    if (EffectHostDocument* document = EffectHostDocument::of(m_model)) {
        document->performRemoveEffects(effects, m_row);
    } else {
        for (const Ref<LoopEffect>& effect : effects) {
            if (effect->row() != m_row)
                continue;
            // The engine's unit is removed while the effect is still on its row. An effect without
            // a unit has nothing to remove there and only leaves the song.
            if (EffectUtilities::engineEffect(effect.get()))
                EffectUtilities::removeEngineEffect(effect.get());
            m_row->removeEffect(effect.get());
        }
    }
    reloadOutline();
}

void EffectEditor::resetSelectedEffects()
{
    MAIN_THREAD;
    if (!outlineCanBecomeFirstResponder())
        return;
    EffectHostDocument* document = EffectHostDocument::of(m_model);
    if (document)
        document->startResetEffects(m_model);
    // A copy is needed because reloadOutline rewrites m_selectedItems, and a selection of several
    // items is set again from this copy afterwards.
    const std::vector<Object*> selected = m_selectedItems;
    try {
        for (Object* item : selected) {
            if (LoopEffect* effect = asEffect(item)) {
                EffectUtilities::reset(effect);
            } else if (LoopEffectPresetManager* presets = asPresetRow(item)) {
                // Resetting a preset row resets the whole effect, as selecting the effect itself
                // does. Only a selected parameter is reset alone, found by its index in its list.
                EffectUtilities::reset(presets->effect());
            } else if (LoopParameter* parameter = asParameter(item)) {
                LoopParameterList* list = parameter->owner();
                FOUNDATION_REQUIRE(list);
                EffectUtilities::resetParameterAtIndex(list->effect(), int(list->indexOfParameter(parameter)));
            }
        }
    } catch (...) {
        // The reset stays one gesture, and what was reset before the failure stays undoable.
        if (document)
            document->endResetEffects(m_model);
        reloadOutline();
        throw;
    }
    reloadOutline();
    if (selected.size() > 1)
        setSelection(selected);
    if (document)
        document->endResetEffects(m_model);
}

// For selections the panel makes itself: the view is told, so that the outline shows them.
void EffectEditor::setSelection(std::vector<Object*> items)
{
    m_selectedItems = std::move(items);
    if (m_view)
        m_view->selectionChanged();
    updateButtons();
}

// The opposite direction of setSelection. The view reports what the user selected, so it is not
// told again, which would send the change round in a circle.
void EffectEditor::outlineViewSelectionDidChange(std::vector<Object*> selectedItems)
{
    MAIN_THREAD;
    m_selectedItems = std::move(selectedItems);
    updateButtons();
}

void EffectEditor::updateButtons()
{
    bool anEffect = false;
    // Both flags start false for an empty selection, because a loop over no items would otherwise
    // leave them true. A preset row alone gives RESET_EFFECT with deleting disabled, two
    // parameters give RESET_PARAMETER, and an effect together with a parameter gives plain RESET
    // with deleting enabled.
    bool allEffectsOrPresets = !m_selectedItems.empty();
    bool allParameters = !m_selectedItems.empty();
    for (Object* item : m_selectedItems) {
        const bool effect = asEffect(item) != nullptr;
        const bool parameter = asParameter(item) != nullptr;
        anEffect = anEffect || effect;
        allEffectsOrPresets = allEffectsOrPresets && (effect || asPresetRow(item));
        allParameters = allParameters && parameter;
    }
    Buttons buttons;
    buttons.deleteEnabled = anEffect;
    buttons.resetEnabled = !m_selectedItems.empty();
    const char* key = "RESET";
    if (allEffectsOrPresets)
        key = "RESET_EFFECT";
    if (allParameters)
        key = "RESET_PARAMETER";
    if (!buttons.resetEnabled)
        key = "RESET";
    buttons.resetTitle = MorvenaBundle::localizedString(key);
    m_buttons = buttons;
    if (m_view)
        m_view->buttonsChanged();
}

// The track pop-up, the window and the split view

void EffectEditor::changeRowAssociation(LoopRow* row)
{
    MAIN_THREAD;
    // The row stays as it was, so the pop-up is told to read the selected index again and return
    // from the user's choice to the shown row.
    if (!outlineCanBecomeFirstResponder()) {
        if (m_view)
            m_view->trackPopupChanged();
        return;
    }
    bindToRow(row);
}

// Holds the keyboard to the Roman script while the window is key. The script is read before it is
// switched, and m_switchedKeyboardScript records that the switch was made here, so that
// windowDidResignKey swaps back only what this method changed.
void EffectEditor::windowDidBecomeKey()
{
    MAIN_THREAD;
    if (ui::KeyboardScript::getScriptManagerVariable(ui::KeyboardScript::smKeyScript) != ui::KeyboardScript::smRoman) {
        ui::KeyboardScript::keyScript(ui::KeyboardScript::smKeyRoman);
        m_switchedKeyboardScript = true;
    }
    ui::KeyboardScript::keyScript(ui::KeyboardScript::smKeyDisableKybdSwitch);
}

void EffectEditor::windowDidResignKey()
{
    MAIN_THREAD;
    // Switching is allowed again before the swap back is tried. The swap is made only if the panel
    // had switched the script and it is still Roman, so a script chosen in the meantime is left
    // alone.
    ui::KeyboardScript::keyScript(ui::KeyboardScript::smKeyEnableKybds);
    if (m_switchedKeyboardScript
        && ui::KeyboardScript::getScriptManagerVariable(ui::KeyboardScript::smKeyScript) == ui::KeyboardScript::smRoman)
        ui::KeyboardScript::keyScript(ui::KeyboardScript::smKeySwapScript);
    m_switchedKeyboardScript = false;
}

foundation::UndoManager* EffectEditor::windowWillReturnUndoManager() const
{
    MAIN_THREAD;
    EffectHostDocument* document = EffectHostDocument::of(m_model);
    return document ? document->undoManager() : nullptr;
}

void EffectEditor::undo()
{
    MAIN_THREAD;
    // A gesture still under way ends here. Its group is closed, so undo meets a complete group,
    // and with the start values gone the later editorGestureEnded returns without closing
    // anything. redo does the same.
    m_gestureStart.clear();
    endParameterTracking();
    if (foundation::UndoManager* undoManager = windowWillReturnUndoManager(); undoManager && undoManager->canUndo())
        undoManager->undo();
}

void EffectEditor::redo()
{
    MAIN_THREAD;
    m_gestureStart.clear();
    endParameterTracking();
    if (foundation::UndoManager* undoManager = windowWillReturnUndoManager(); undoManager && undoManager->canRedo())
        undoManager->redo();
}

// Limits only how far down the divider can go; a position above the limit is returned unchanged.
float EffectEditor::constrainSplitPosition(float proposedPosition, float splitViewHeight)
{
    MAIN_THREAD;
    return std::min(proposedPosition, splitViewHeight - kMinimumHeightBelowDivider);
}

// Opens one undo group, so that the many small changes of a drag are undone together. A call while
// the group is open does nothing, so groups do not nest and overlapping gestures share one.
// Without an undo manager nothing opens, and the matching end finds the flag false.
void EffectEditor::beginParameterTracking()
{
    MAIN_THREAD;
    if (m_trackingGroupOpen)
        return;
    if (foundation::UndoManager* undoManager = windowWillReturnUndoManager()) {
        undoManager->beginUndoGrouping();
        m_trackingUndoManager = undoManager;
        m_trackingGroupOpen = true;
    }
}

void EffectEditor::endParameterTracking()
{
    MAIN_THREAD;
    if (!m_trackingGroupOpen)
        return;
    // Cleared before the group is closed, so that a call coming back in during endUndoGrouping
    // finds nothing left to end.
    m_trackingGroupOpen = false;
    // The remembered manager is first compared with the present song's and only then used, so one
    // that went away with its document is never called. The grouping level is tested because the
    // group may already have been closed elsewhere.
    if (m_trackingUndoManager && m_trackingUndoManager == windowWillReturnUndoManager()
        && m_trackingUndoManager->groupingLevel() > 0)
        m_trackingUndoManager->endUndoGrouping();
    m_trackingUndoManager = nullptr;
}

// Type-ahead

QStringList EffectEditor::typeAheadItems()
{
    MAIN_THREAD;
    QStringList items;
    for (std::uint32_t i = 0; m_row && i < m_row->numberOfEffects(); ++i)
        items.append(QString::fromStdString(m_row->effectAtIndex(i)->name()));
    return items;
}

void EffectEditor::selectItemAtTypeAheadIndex(int index)
{
    MAIN_THREAD;
    const QStringList items = typeAheadItems();
    // This also covers the panel without a row: its list is empty, so every index is out of range
    // and the loop below can use m_row without a test.
    if (index < 0 || index >= items.size())
        return;
    for (std::uint32_t i = 0; i < m_row->numberOfEffects(); ++i)
        if (LoopEffect* effect = m_row->effectAtIndex(i); QString::fromStdString(effect->name()) == items[index]) {
            setSelection({ effect });
            return;
        }
}

void EffectEditor::restartTypeAhead()
{
    MAIN_THREAD;
    // The old object is detached before it is replaced, since another holder could keep it alive
    // and it would still ask this panel for items.
    m_typeAhead->setDataSource(nullptr);
    m_typeAhead = foundation::make<LoopTypeAhead>();
    m_typeAhead->setDataSource(this);
}

// The outline's rows

int EffectEditor::numberOfChildren(Object* item) const
{
    MAIN_THREAD;
    // A null item is the outline's root, whose children are the effects of the shown row.
    // Parameters and preset rows have no children.
    if (!item)
        return m_row ? int(m_row->numberOfEffects()) : 0;
    if (LoopEffect* effect = asEffect(item))
        return int(childrenOf(effect).size());
    return 0;
}

// Has to agree with numberOfChildren for the same item. Under an effect with a preset manager,
// index 0 is the preset row and the first parameter follows at index 1. An index out of range
// gives null.
Object* EffectEditor::child(int index, Object* item) const
{
    MAIN_THREAD;
    if (index < 0)
        return nullptr;
    if (!item)
        return m_row && std::uint32_t(index) < m_row->numberOfEffects() ? m_row->effectAtIndex(std::uint32_t(index))
                                                                        : nullptr;
    if (LoopEffect* effect = asEffect(item)) {
        const std::vector<Object*> children = childrenOf(effect);
        return std::size_t(index) < children.size() ? children[std::size_t(index)] : nullptr;
    }
    return nullptr;
}

// An effect counts as expandable even when it has no children to show.
bool EffectEditor::isItemExpandable(Object* item) const { return !item || asEffect(item); }

// A column that has nothing for an item gives an invalid QVariant, such as the parameter column
// for an effect. Presets are written in the form that setObjectValue reads back through
// presetOfValue.
QVariant EffectEditor::objectValue(const std::string& column, Object* item) const
{
    MAIN_THREAD;
    if (column == kNameColumn) {
        if (asPresetRow(item))
            return QString::fromStdString(MorvenaBundle::localizedString("PRESETS"));
        if (LoopEffect* effect = asEffect(item))
            return QString::fromStdString(effect->name());
        if (LoopParameter* parameter = asParameter(item))
            return QString::fromStdString(parameter->name());
    } else if (column == kParameterColumn) {
        if (LoopParameter* parameter = asParameter(item))
            return QVariant(parameter->value());
        if (LoopEffectPresetManager* presets = asPresetRow(item))
            return valueOfPreset(presets->currentPreset());
    }
    return {};
}

EffectEditor::ButtonCell EffectEditor::buttonCell(const std::string& column, Object* item) const
{
    MAIN_THREAD;
    ButtonCell cell;
    if (column == kNameColumn) {
        cell.title = objectValue(kNameColumn, item).toString().toStdString();
        if (LoopEffect* effect = asEffect(item)) {
            cell.imagePosition = 2;
            cell.state = effect->enabled();
            // A row that bypasses its effects only disables the button. The state still shows the
            // effect's own setting, which applies again when the bypass ends.
            cell.enabled = !(effect->row() && effect->row()->bypassEffects());
        }
    } else if (column == kAutomateColumn) {
        if (LoopParameter* parameter = asParameter(item)) {
            cell.imagePosition = 1;
            cell.state = parameter->automated();
        }
    }
    return cell;
}

void EffectEditor::willDisplayParameterCell(EffectParameterCell& cell, Object* item)
{
    MAIN_THREAD;
    // The branches for effects, preset rows and unknown items return early, before the last line
    // that may lock the cell, so a cell left locked by another item has to be enabled here.
    cell.setEnabled(true);
    if (LoopEffect* effect = asEffect(item)) {
        cell.setDisplayMode(
            effect->hasCustomUI() ? EffectParameterCell::kShowsButton : EffectParameterCell::kShowsNothing);
        return;
    }
    if (LoopEffectPresetManager* presets = asPresetRow(item)) {
        cell.setMinValue(0.0);
        // Presets are counted from 0, so eight of them give a range of 0 to 7.
        cell.setMaxValue(double(presets->numberOfPresets() - 1));
        cell.setObjectValue(valueOfPreset(presets->currentPreset()));
        cell.setPopupItems(presets->factoryPresets(), presets->userPresets(), true);
        cell.setDisplayMode(EffectParameterCell::kShowsPopup);
        return;
    }
    LoopParameter* parameter = asParameter(item);
    if (!parameter) {
        cell.setDisplayMode(EffectParameterCell::kShowsNothing);
        return;
    }
    switch (parameter->unitType()) {
    case kAudioUnitParameterUnit_Indexed:
        cell.setMinValue(parameter->minimumValue());
        cell.setMaxValue(parameter->maximumValue());
        // A pop-up is shown when the unit's values have names, otherwise a slider with as many
        // steps as there are values. For the pop-up the value is cut to a whole number, so 2.7
        // becomes 2.
        if (auto names = AUExtras::indexedParameterValueStrings(parameter); names && !names->empty()) {
            cell.setIntValue(int(parameter->value()));
            cell.setPopupItems(*names, {}, false);
            cell.setDisplayMode(EffectParameterCell::kShowsPopup);
        } else {
            cell.setFloatValue(parameter->value());
            cell.setDisplayMode(EffectParameterCell::kShowsIndexedSlider);
            cell.setNumberOfIndexedValues(AUExtras::numberOfIndexedValues(parameter));
        }
        break;
    case kAudioUnitParameterUnit_Boolean:
        cell.setIntValue(int(parameter->value()));
        cell.setDisplayMode(EffectParameterCell::kShowsRadios);
        break;
    default: {
        cell.setMinValue(parameter->minimumValue());
        cell.setMaxValue(parameter->maximumValue());
        float value = parameter->value();
        // While the song is stopped, a parameter that is both automated and linked to the tempo is
        // shown as converted for the current tempo. A song without a document takes tempo and
        // sequencer from the shared configuration. Without a sequencer, the stored value is shown.
        if (!timelineIsPlaying() && parameter->tempoLinked() && parameter->automated()) {
            Configuration* configuration = documentConfiguration();
            if (!configuration)
                configuration = &EffectUtilities::configuration();
            if (MiddleManSequencer* sequencer = configuration->sequencer())
                value = sequencer->valueWithTempoLink(value, parameter, configuration->currentTempo());
        }
        cell.setFloatValue(value);
        cell.setDisplayMode(EffectParameterCell::kShowsSlider);
        break;
    }
    }
    // Reached by all three kinds of parameter cell, so an automated parameter is locked by the
    // same rule whichever control it shows.
    cell.setEnabled(!EffectParameterCell::isLockedByAutomation(parameter));
}

void EffectEditor::setObjectValue(const QVariant& value, const std::string& column, Object* item)
{
    MAIN_THREAD;
    Configuration& configuration = EffectUtilities::configuration();
    if (column == kNameColumn) {
        if (LoopEffect* effect = asEffect(item)) {
            const bool enabled = value.toBool();
            // The cell says whether the effect is enabled, while the engine is told whether it is
            // bypassed, hence the negation further down: switching an effect off sends true.
            effect->setEnabled(enabled);
            reloadOutline();
            // An effect whose unit is not here has nothing to bypass.
            if (EffectUtilities::engineEffect(effect))
                EffectUtilities::setEffectBypass(effect, !enabled, 0.0);
        }
        return;
    }
    if (column == kParameterColumn) {
        if (LoopParameter* parameter = asParameter(item)) {
            const float number = value.toFloat();
            // With a document the edit is handed over whole and nothing below runs. Without one,
            // the same work is done by hand: the song's value, the tempo it was set at, and then
            // the unit's value.
            if (EffectHostDocument* document = EffectHostDocument::of(m_model)) {
                document->performChangeEffectParameter(parameter, number);
                return;
            }
            parameter->setValue(number);
            // A value linked to the tempo has meaning only together with the tempo it was set at,
            // so that tempo is stored along with it.
            if (parameter->tempoLinked())
                parameter->setTempoAtLinkTime(configuration.currentTempo());
            LoopParameterList* owner = parameter->owner();
            FOUNDATION_REQUIRE(owner);
            EffectUtilities::setEngineValue(parameter->effect(), number, owner->indexOfParameter(parameter));
            return;
        }
        // For an effect this column shows the button that opens its editor, so the value itself is
        // not read.
        if (LoopEffect* effect = asEffect(item)) {
            if (effect->hasCustomUI())
                EffectUtilities::showCustomUI(effect);
            return;
        }
        if (LoopEffectPresetManager* presets = asPresetRow(item)) {
            // The number -1 leaves the preset as it is. A value that holds a path is let through
            // without looking at its number.
            if (!EffectParameterCell::presetPathOfValue(value) && value.toInt() == -1)
                return;
            presets->setCurrentPreset(presetOfValue(value));
            reloadOutline();
        }
        return;
    }
    if (column == kAutomateColumn) {
        LoopParameter* parameter = asParameter(item);
        if (!parameter)
            return;
        EffectHostDocument* document = EffectHostDocument::of(m_row ? m_row->model() : m_model);
        if (!document) {
            parameter->setAutomated(!parameter->automated());
            reloadOutline();
            return;
        }
        // Acts only when the wanted state differs from the present one, so setting the same state
        // twice does not record a second edit.
        if (value.toBool() && !parameter->automated())
            document->performAutomateEffectParameter(parameter->effect(), parameter, configuration.currentTempo());
        else if (!value.toBool() && parameter->automated())
            document->performUnautomateEffectParameter(parameter->effect(), parameter);
    }
}

float EffectEditor::getTextBoxValueForTableColumn(const std::string& column, Object* item)
{
    MAIN_THREAD;
    LoopParameter* parameter = asParameter(item);
    if (!parameter)
        return 0.0f;
    LoopEffect* effect = parameter->effect();
    // An effect whose unit is not here shows what the song holds.
    if (!effect || !EffectUtilities::engineEffect(effect))
        return parameter->value();
    // During playback the value is asked for by parameter instead of being converted from the
    // song's stored value, and columns other than the parameter column give 0.
    if (timelineIsPlaying())
        return column == kParameterColumn ? EffectUtilities::getTextBoxValueForParameter(effect, parameter) : 0.0f;
    return EffectUtilities::getTextBoxValueFromParameterValue(effect, parameter->value(), parameter);
}

// Does the work of the two public conversions below, with toParameter choosing the direction.
// Without a unit there is no scale to convert with, so the value passes through unchanged both
// ways. Another column or an item that is no parameter gives 0.
float EffectEditor::convertTextBoxValue(float value, const std::string& column, Object* item, bool toParameter)
{
    LoopParameter* parameter = asParameter(item);
    if (column != kParameterColumn || !parameter)
        return 0.0f;
    LoopEffect* effect = parameter->effect();
    if (!effect || !EffectUtilities::engineEffect(effect))
        return value;
    return toParameter ? EffectUtilities::getParameterValueFromTextBoxValue(effect, value, parameter)
                       : EffectUtilities::getTextBoxValueFromParameterValue(effect, value, parameter);
}

float EffectEditor::getParameterValueFromTextBoxValue(float value, const std::string& column, Object* item)
{
    MAIN_THREAD;
    return convertTextBoxValue(value, column, item, true);
}

float EffectEditor::getTextBoxValueFromParameterValue(float value, const std::string& column, Object* item)
{
    MAIN_THREAD;
    return convertTextBoxValue(value, column, item, false);
}

bool EffectEditor::shouldExpandItem(Object* item)
{
    MAIN_THREAD;
    // The expanded state is kept on the effect, not in the panel, so it does not depend on which
    // row is shown.
    if (LoopEffect* effect = asEffect(item))
        effect->setExpanded(true);
    return true;
}

bool EffectEditor::shouldCollapseItem(Object* item)
{
    MAIN_THREAD;
    if (LoopEffect* effect = asEffect(item))
        effect->setExpanded(false);
    return true;
}

// Drag and drop

std::optional<EffectChooser::DragPayload> EffectEditor::writeItems(const std::vector<Object*>& items) const
{
    MAIN_THREAD;
    // Only a single effect of the shown row can be dragged. The payload carries its index, so
    // dragging the third effect writes 2 under the row key, and acceptDrop checks that number
    // against the row again.
    LoopEffect* effect = items.size() == 1 ? asEffect(items.front()) : nullptr;
    if (!effect || !m_row || effect->row() != m_row)
        return std::nullopt;
    foundation::PropertyList row = foundation::PropertyList::dictionary();
    row.set(EffectChooser::kRowKey, foundation::PropertyList(std::int64_t(m_row->indexOfEffect(effect))));
    return EffectChooser::DragPayload { EffectReorderDragType, std::move(row) };
}

EffectEditor::Drop EffectEditor::validateDrop(const std::set<std::string>& types, Object* item, int childIndex) const
{
    MAIN_THREAD;
    // An index of -1 means a drop on an item and not between two, which is refused.
    if (!m_model || !m_row || childIndex == -1)
        return {};
    if (item) {
        LoopEffect* effect = asEffect(item);
        if (!effect || effect->row() != m_row)
            return {};
        // A place among an effect's own children is turned into the place right after that effect
        // at the top level: inside the effect at index 1, the drop goes to index 2.
        return { true, nullptr, int(m_row->indexOfEffect(effect)) + 1 };
    }
    // An index equal to the number of effects is allowed and means the place after the last one.
    if (childIndex < 0 || std::uint32_t(childIndex) > m_row->numberOfEffects())
        return {};
    if (types.count(EffectChooserDragType) || types.count(EffectReorderDragType))
        return { true, nullptr, childIndex };
    return {};
}

bool EffectEditor::acceptDrop(
    const EffectChooser::DragPayload& drag, bool fromThisOutline, Object* item, int childIndex)
{
    MAIN_THREAD;
    // validateDrop turns places inside an effect into places at the top level, so a drop that
    // still names an effect is refused.
    if (asEffect(item))
        return false;
    if (drag.type == EffectChooserDragType) {
        const std::optional<int> row = m_effectChooser->rowOfDrag(drag.propertyList);
        if (!row)
            return false;
        if (!m_row)
            return true;
        // A place outside the row's effects is no place to drop on.
        if (childIndex < -1 || (childIndex >= 0 && std::uint32_t(childIndex) > m_row->numberOfEffects()))
            return false;
        // rowOfDrag has already made sure that the row names an effect of the current
        // manufacturer, so the info can be used without a test.
        AudioUnitInfo* info = m_effectChooser->audioUnitInfoForRow(*row);
        Ref<LoopEffect> effect = LoopEffect::create(info->displayName(), info->component());
        addEffect(effect.get(), info, childIndex, true);
        return true;
    }
    if (drag.type == EffectReorderDragType) {
        if (!fromThisOutline || !m_row)
            return false;
        const foundation::PropertyList* number = drag.propertyList.is(foundation::PropertyList::Type::Dictionary)
            ? drag.propertyList.find(EffectChooser::kRowKey)
            : nullptr;
        const std::optional<int> from = number ? number->numberAs<int>() : std::nullopt;
        const int count = int(m_row->numberOfEffects());
        // The index comes from the pasteboard and may no longer fit the row, so it is checked
        // before it is used.
        if (!from || *from < 0 || *from >= count || childIndex < -1 || childIndex > count)
            return false;
        // The drop index counts places with the dragged effect still in its row, while the move
        // counts them without it. With effects A B C D, dragging A to place 3 gives 2 and the
        // order B C A D; dragging D to place 1 needs no shift and gives A D B C. An index of -1
        // means the last place, here 3. Dropping B at place 1 or 2 gives 1, where it already is.
        int to = childIndex;
        if (*from < to)
            to -= 1;
        if (to == -1)
            to = count - 1;
        if (*from == to)
            return true;
        LoopEffect* effect = m_row->effectAtIndex(std::uint32_t(*from));
        if (EffectHostDocument* document = EffectHostDocument::of(m_model)) {
            document->performMoveEffect(effect, m_row, to);
        } else {
            EffectUtilities::moveEffectToRowAtIndex(effect, to);
            m_row->moveEffect(effect, std::uint32_t(to));
        }
        reloadOutline();
        return true;
    }
    return false;
}

// Following the effects' own editors

std::vector<float> EffectEditor::unitValuesOf(LoopEffect* effect)
{
    std::vector<float> values;
    loop::IEngineEffectRef engine = EffectUtilities::engineEffect(effect);
    LoopParameterList* list = effect->parameters();
    const std::uint32_t count = engine && list ? list->numberOfParameters() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The values are kept in the song's scale, so they can be compared with a parameter's own
        // value. A parameter the unit does not hand out is entered as 0, which keeps the positions
        // equal to the indexes in the parameter list.
        loop::IEngineParameterRef parameter = engine->getIndexedParameter(i);
        values.push_back(parameter ? EffectUtilities::songValueOfUnit(effect, i, parameter->getValueRefresh()) : 0.0f);
    }
    return values;
}

// The song's effects whose units the panel follows: those of the row it shows, and those whose
// own editors are open (they may be on other rows).
static std::vector<Ref<LoopEffect>> followedEffects(LoopModel* model, LoopRow* shown)
{
    // Refs, because advancedEditorParameterChanged edits the song while it walks this list.
    std::vector<Ref<LoopEffect>> effects;
    for (LoopRow* row : EffectUtilities::rowsWithEffects(model))
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            if (LoopEffect* effect = row->effectAtIndex(i);
                effect && effect->hasCustomUI() && (row == shown || effect->customWindowState().window))
                effects.emplace_back(effect);
    return effects;
}

void EffectEditor::rememberUnitValues()
{
    // The map is built anew and replaces the old one whole, so effects that are no longer followed
    // drop out. Its keys are bare pointers and keep no effect alive.
    std::map<const LoopEffect*, std::vector<float>> remembered;
    for (const Ref<LoopEffect>& effect : followedEffects(m_model, m_row))
        remembered[effect.get()] = unitValuesOf(effect.get());
    m_unitValues = std::move(remembered);
}

void EffectEditor::namesChanged()
{
    MAIN_THREAD;
    EffectUtilities::updateCustomWindowTitles(m_model);
}

void EffectEditor::editorGestureBegan(LoopEffect* effect)
{
    MAIN_THREAD;
    LoopRow* row = effect->row();
    // The effect may be on a row that is not shown, as long as that row belongs to the shown song
    // and the effect has a unit to read.
    if (!m_model || !row || row->model() != m_model || !EffectUtilities::engineEffect(effect))
        return;
    // Moves the panel has not followed yet are edits of their own, before this one.
    advancedEditorParameterChanged();
    // The start values are read after those earlier moves have reached the song, and the undo
    // group opens last, so it holds this move alone.
    m_gestureStart[effect] = unitValuesOf(effect);
    beginParameterTracking();
}

void EffectEditor::editorGestureEnded(LoopEffect* effect)
{
    MAIN_THREAD;
    // The gesture was not taken up when it began, or undo or redo has ended it since.
    if (!m_gestureStart.count(effect))
        return;
    // The unit holds the move's last values now; the listener may not have told of them yet.
    advancedEditorParameterChanged();
    // Erased only after the last values are followed, since that pass still compares with the
    // start of the move. When two editors are moved at the same time, their shared undo group
    // closes with the last of them.
    m_gestureStart.erase(effect);
    if (m_gestureStart.empty())
        endParameterTracking();
}

void EffectEditor::advancedEditorParameterChanged()
{
    MAIN_THREAD;
    if (!m_model)
        return;
    EffectHostDocument* document = EffectHostDocument::of(m_model);
    const std::vector<Ref<LoopEffect>> effects = followedEffects(m_model, m_row);
    // A copy, so that the whole pass compares with the values known when it began; an edit inside
    // the loop can lead to a reload, which replaces m_unitValues.
    const std::map<const LoopEffect*, std::vector<float>> known = m_unitValues;
    for (const Ref<LoopEffect>& effect : effects) {
        if (!effect->hasCustomUI() || !EffectUtilities::engineEffect(effect.get()))
            continue;
        if (!document) {
            // Without a document there is no edit to record, so the song simply takes over what
            // the unit holds.
            EffectUtilities::reloadParametersFromAU(effect.get());
            continue;
        }
        const std::vector<float> values = unitValuesOf(effect.get());
        auto before = known.find(effect.get());
        auto start = m_gestureStart.find(effect.get());
        // The list can be null, but then unitValuesOf returns no values and the loop does not run.
        LoopParameterList* list = effect->parameters();
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            LoopParameter* parameter = list->parameterAtIndex(i);
            if (!parameter)
                continue;
            // What changed in the unit since the panel last saw it was moved in the editor: an edit
            // of the song, whether the song plays or not. Only an automated parameter's unit moves by
            // itself, when its envelope plays (a time parameter follows the tempo there alone); what
            // the unit made of a value the song gave it (its rounding) is only taken over. During a
            // move in the editor, whatever differs from the song and from where the move began is the
            // move's.
            const bool moved = (before != known.end() && i < before->second.size() && values[i] != before->second[i])
                || (start != m_gestureStart.end() && i < start->second.size() && values[i] != start->second[i]
                    && values[i] != parameter->value());
            // Suppose the panel last saw 0.5 and the unit now holds 0.7: that is recorded as an
            // edit. If the song gave 0.333 and the unit made it 0.33, a reload has already noted
            // 0.33, so it is stored without one. In a gesture that began at 0.2, a unit at 0.5 is
            // still an edit when a reload has noted 0.5 but the song holds 0.4. An effect not
            // followed before has no noted values, so outside a gesture its values are only taken
            // over.
            if (moved && !parameter->automated())
                document->performChangeEffectParameter(parameter, values[i]);
            else
                parameter->setValue(values[i]);
        }
    }
    // Notes the units' values again, so that the moves just recorded are not recorded a second
    // time on the next pass.
    reloadOutline();
}
