/*
 * Keeps one row of the bound song and one chosen effect on it, and carries out what the effects
 * window asks for as edits of that song. Song notifications, undo and redo, and the choosing
 * methods all end in changed(), which puts the chosen index back in range, tells the chooser and
 * then runs the change handler, so that a listener can read the new state through the getters. The
 * preset menu is built from the manager the effect already holds, so managers are made earlier,
 * when a row is bound or an effect added.
 */
#include "Host/HostEffectsPresenter.h"

#include <algorithm>

#include "Document/LoopModel.h"
#include "Document/LoopRow.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/UndoManager.h"
#include "Host/HostDocument.h"
#include "Host/HostSongPresenter.h"
#include "Morvena/MorvenaBundle.h"
#include "Plinthe/Support/LocalizedString.h"

using foundation::Ref;

namespace {

// Flattens the preset tree depth first: a folder becomes a heading without a preset, followed by
// its contents one level deeper. A preset at the top gets depth 0, one in a folder within a folder
// depth 2.
void addUserPresets(std::vector<HostEffectsPresenter::PresetItem>& items, const UserPresets& presets, int depth,
    const LoopEffect::Preset& current)
{
    for (const UserPresetEntry& entry : presets) {
        if (entry.isFolder) {
            items.push_back({ entry.name, std::nullopt, depth, false });
            addUserPresets(items, entry.children, depth + 1, current);
        } else {
            const LoopEffect::Preset preset(entry.path);
            items.push_back({ entry.name, preset, depth, preset == current });
        }
    }
}

} // namespace

HostEffectsPresenter::HostEffectsPresenter()
    : m_chooser(EffectChooser::create(this))
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The sender is compared by address with the bound song's model; while no document is bound
    // nothing matches.
    auto ofOurSong = [this](const foundation::Notification& notification) {
        return m_document && notification.object() == static_cast<const void*>(m_document->model());
    };
    m_observers.push_back(center.addObserver(
        HostDidChangeEffectsNotification, {}, [this, ofOurSong](const foundation::Notification& notification) {
            if (!ofOurSong(notification))
                return;
            // An effect named by the notification becomes the chosen one only when it sits on the
            // shown row. Otherwise the index stays, and changed() corrects it if the row has
            // become shorter.
            if (auto* about = notification.userInfoValue<Ref<foundation::Object>>("object"))
                if (auto* effect = dynamic_cast<LoopEffect*>(about->get()); effect && m_row && effect->row() == m_row)
                    m_chosenEffect = int(m_row->indexOfEffect(effect));
            changed();
        }));
    m_observers.push_back(center.addObserver(
        HostDidChooseRowNotification, {}, [this, ofOurSong](const foundation::Notification& notification) {
            if (!ofOurSong(notification))
                return;
            LoopModel* song = m_document->model();
            LoopRow* chosen = song->firstSelectedRow();
            bindToRow(chosen ? chosen : song->masterRow());
        }));
    for (const char* name : { EffectHostDocument::kDidChangeEffectPresetNotification })
        m_observers.push_back(center.addObserver(name, {}, [this, ofOurSong](const foundation::Notification& n) {
            if (ofOurSong(n))
                changed();
        }));
    // These handlers do not ask whose undo it was. An undo can add or take away effects, so the
    // chosen index has to be checked again.
    for (const char* name :
        { foundation::UndoManager::kDidUndoChangeNotification, foundation::UndoManager::kDidRedoChangeNotification })
        m_observers.push_back(center.addObserver(name, {}, [this](const foundation::Notification&) { changed(); }));
}

HostEffectsPresenter::~HostEffectsPresenter()
{
    // The handlers capture this object, so they must be gone before its members are.
    for (foundation::ObserverToken& observer : m_observers)
        observer.remove();
    m_chooser->setPanel(nullptr);
}

void HostEffectsPresenter::changed()
{
    // With three effects and the last chosen (index 2), removing one leaves a count of 2, and the
    // choice moves to 1. An empty row gives -1. A choice of -1 on a row that has effects becomes
    // the last effect.
    if (m_row) {
        const int count = int(m_row->numberOfEffects());
        if (m_chosenEffect >= count || (m_chosenEffect < 0 && count > 0))
            m_chosenEffect = count - 1;
    }
    m_chooser->selectionDidChange();
    if (m_changeHandler)
        m_changeHandler();
}

void HostEffectsPresenter::bindToDocument(HostDocument* document)
{
    // Set before the row is bound, because bindToRow() ends in the change handler, which may read
    // the document through the getters.
    m_document = document;
    if (!document) {
        bindToRow(nullptr);
        return;
    }
    LoopModel* song = document->model();
    LoopRow* chosen = song->firstSelectedRow();
    bindToRow(chosen ? chosen : song->masterRow());
}

void HostEffectsPresenter::bindToRow(LoopRow* row)
{
    m_row = row;
    m_chosenEffect = row && row->numberOfEffects() ? 0 : -1;
    // presetItems() only looks for a manager and never makes one, so the row's effects get theirs
    // before changed() lets the menu be read. Missing effects are passed over.
    if (row)
        for (std::uint32_t i = 0; i < row->numberOfEffects(); ++i)
            if (LoopEffect* effect = row->effectAtIndex(i); effect && !m_chooser->effectIsMissing(effect))
                presetManagerOf(effect);
    changed();
}

void HostEffectsPresenter::reload() { m_chooser->reloadChooser(); }

std::vector<std::string> HostEffectsPresenter::rowTitles() const
{
    std::vector<std::string> titles;
    if (!m_document)
        return titles;
    LoopModel* song = m_document->model();
    titles.push_back(LocalizedString::forKey("Master Effects"));
    for (std::uint32_t i = 0; i < song->numberOfRows(); ++i)
        titles.push_back(song->rowAtIndex(i)->name());
    return titles;
}

int HostEffectsPresenter::currentRowIndex() const
{
    if (!m_document || !m_row)
        return -1;
    LoopModel* song = m_document->model();
    // Index 0 stands for the master row, so the song's row 0 is answered as 1, matching the order
    // of rowTitles().
    return m_row == song->masterRow() ? 0 : int(song->indexOfRow(m_row)) + 1;
}

void HostEffectsPresenter::chooseRow(int index)
{
    if (!m_document)
        return;
    LoopModel* song = m_document->model();
    // The reverse of currentRowIndex(): 3 means the song's row 2. A negative index ends at the
    // song's first row, not at the master row.
    bindToRow(index == 0 ? song->masterRow() : song->rowAtIndex(std::uint32_t(std::max(index - 1, 0))));
}

std::vector<std::string> HostEffectsPresenter::effectNames() const
{
    std::vector<std::string> names;
    if (m_row)
        for (std::uint32_t i = 0; i < m_row->numberOfEffects(); ++i)
            names.push_back(m_row->effectAtIndex(i)->name());
    return names;
}

void HostEffectsPresenter::chooseEffect(int index)
{
    const int count = m_row ? int(m_row->numberOfEffects()) : 0;
    // An index outside the row becomes -1, which changed() then turns into the last effect if the
    // row has any.
    m_chosenEffect = index >= 0 && index < count ? index : -1;
    changed();
}

LoopEffect* HostEffectsPresenter::chosenEffectObject() const
{
    return m_row && m_chosenEffect >= 0 ? m_row->effectAtIndex(std::uint32_t(m_chosenEffect)) : nullptr;
}

void HostEffectsPresenter::removeChosenEffect()
{
    LoopEffect* effect = chosenEffectObject();
    if (!effect || !m_document)
        return;
    m_document->performRemoveEffects({ Ref<LoopEffect>(effect) }, m_row);
}

std::vector<HostEffectsPresenter::PresetItem> HostEffectsPresenter::presetItems() const
{
    std::vector<PresetItem> items;
    LoopEffect* effect = chosenEffectObject();
    auto* manager = effect ? dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()) : nullptr;
    if (!manager)
        return items;
    // Factory presets are matched by number and user presets by path, so the two kinds never
    // compare equal.
    const LoopEffect::Preset current = effect->preset();
    if (!manager->factoryPresets().empty()) {
        items.push_back({ MorvenaBundle::localizedString("FACTORY_PRESETS"), std::nullopt, 0, false });
        for (int i = 0; i < manager->numberOfPresets(); ++i) {
            const LoopEffect::Preset preset { std::int32_t(i) };
            items.push_back({ manager->presetAtIndex(i), preset, 0, preset == current });
        }
    }
    if (!manager->userPresets().empty()) {
        items.push_back({ MorvenaBundle::localizedString("USER_PRESETS"), std::nullopt, 0, false });
        addUserPresets(items, manager->userPresets(), 0, current);
    }
    if (items.empty())
        items.push_back({ MorvenaBundle::localizedString("NO_PRESETS"), std::nullopt, 0, false });
    return items;
}

void HostEffectsPresenter::choosePreset(const LoopEffect::Preset& preset)
{
    if (LoopEffect* effect = chosenEffectObject())
        presetManagerOf(effect)->setCurrentPreset(preset);
    changed();
}

void HostEffectsPresenter::beginSavePreset()
{
    if (LoopEffect* effect = chosenEffectObject())
        presetManagerOf(effect)->beginSavePreset();
}

void HostEffectsPresenter::beginManagePresets()
{
    if (LoopEffect* effect = chosenEffectObject())
        presetManagerOf(effect)->beginManagePresets();
}

LoopEffectPresetManager* HostEffectsPresenter::presetManagerOf(LoopEffect* effect)
{
    if (auto* existing = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager()))
        return existing;
    // An empty category list is taken to mean that the chooser has not looked for effects yet, so
    // it does so before the manager is made.
    if (m_chooser->sortedCategoryKeys().empty())
        m_chooser->findEffects();
    Ref<LoopEffectPresetManager> manager = LoopEffectPresetManager::create(effect, this);
    FOUNDATION_REQUIRE_DESCRIBED(manager, "presetManager");
    // The local Ref ends with this call, so the returned pointer counts on the effect keeping the
    // manager.
    effect->setPresetManager(manager.get());
    manager->setCurrentPreset(effect->preset());
    return manager.get();
}

void HostEffectsPresenter::addEffect(LoopEffect* effect, AudioUnitInfo*, int index, bool)
{
    FOUNDATION_REQUIRE(effect);
    if (!m_document || !m_row)
        return;
    // Holds the effect for the whole call, since it is still used after the edit.
    Ref<LoopEffect> kept(effect);
    m_document->performAddEffect(effect, m_row, index);
    presetManagerOf(effect);
    m_chooser->findCustomUIForEffect(effect);
    // The row is asked where the effect now stands, rather than taking the index that was passed
    // in.
    m_chosenEffect = int(m_row->indexOfEffect(effect));
    changed();
}
