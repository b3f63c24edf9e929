/*
 * Keeps an effect's preset in step between the song, the engine's audio unit and the preset files
 * on disk. create reads the factory and user lists and then listens for preset changes of its
 * effect; these end in setCurrentPreset, which applies the preset to the unit, takes the unit's
 * parameter values into the song and records the preset last. The sheet methods keep their state
 * in m_saveSheet and m_manageSheet and call sheetsChanged so that the view can follow. Saving,
 * renaming and removing check the request, change the file, read the user list again and then
 * bring the song's other effects up to date through presetFileMoved.
 */
#include "Morvena/LoopEffectPresetManager.h"

#include <cstdio>
#include <system_error>

#include <unistd.h>

#include "Audio/AudioUnitCalls.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/Notification.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Morvena/AudioUnitInfo.h"
#include "Morvena/EffectHostDocument.h"
#include "Morvena/EffectUtilities.h"
#include "Morvena/MorvenaBundle.h"
#include "Plinthe/Support/ExceptionBoundary.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/DialogService.h"

namespace fs = std::filesystem;

namespace {

// Presets of the system's folders are everyone's: they are shown and applied, never changed.
constexpr const char* kNotUsersReason = "the preset is not in your own presets folder; only your own presets can be "
                                        "renamed or removed";

// A function's static exists from its first use, whatever the order in which other statics start.
// All managers share this one factory, which is empty until setSheetViewFactory fills it.
LoopEffectPresetManager::SheetViewFactory& sheetViewFactory()
{
    static LoopEffectPresetManager::SheetViewFactory factory;
    return factory;
}

// Clears the flag on every way out, an exception's too.
class SettingPresetScope {
public:
    // Holds a reference to the flag, so the flag must outlive the scope. The scope does not nest:
    // the end of an inner one would clear the flag while the outer one still runs, which is why
    // setCurrentPreset tests the flag before making one.
    explicit SettingPresetScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~SettingPresetScope() { m_flag = false; }
    SettingPresetScope(const SettingPresetScope&) = delete;
    SettingPresetScope& operator=(const SettingPresetScope&) = delete;

private:
    bool& m_flag;
};

bool readPresetValue(AudioUnit unit, AudioUnitPropertyID property, AUPreset& preset)
{
    UInt32 size = sizeof preset;
    return AudioUnitGetProperty(unit, property, kAudioUnitScope_Global, 0, &preset, &size) == noErr;
}

// The present preset when the unit answers it, else the current one.
AudioUnitPropertyID presetProperty(AudioUnit unit)
{
    AUPreset preset {};
    return readPresetValue(unit, kAudioUnitProperty_PresentPreset, preset) ? kAudioUnitProperty_PresentPreset
                                                                           : kAudioUnitProperty_CurrentPreset;
}

// Writes to the same property that presetProperty would read, so a unit that does not answer the
// present preset is set through the current one.
OSStatus setPresetValue(AudioUnit unit, SInt32 number, const char* name)
{
    const AUPreset preset { number, name };
    return AudioUnitSetProperty(unit, presetProperty(unit), kAudioUnitScope_Global, 0, &preset, sizeof preset);
}

// The value of the class-info property is a pointer to a property list, so the size passed is that
// of the pointer. The list handed out belongs to the caller from here on, hence the unique_ptr;
// null means that the unit gave no state.
std::unique_ptr<foundation::PropertyList> classInfoOf(AudioUnit unit)
{
    foundation::PropertyList* state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) != noErr)
        return nullptr;
    return std::unique_ptr<foundation::PropertyList>(state);
}

// The unit receives the address of a pointer, as classInfoOf does for reading; the list itself
// stays the caller's.
OSStatus setClassInfo(AudioUnit unit, const foundation::PropertyList& state)
{
    const foundation::PropertyList* pointer = &state;
    return AudioUnitSetProperty(
        unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &pointer, sizeof pointer);
}

// The effect's engine effect and its unit; the unit is null when either is missing.
struct EngineUnit {
    loop::IEngineEffectRef effect;
    AudioUnit unit = nullptr;
};

// Keeps the engine effect's reference beside the unit, so that the effect is held for as long as
// the caller works with its unit.
EngineUnit engineUnitOf(LoopEffect* effect)
{
    EngineUnit found;
    found.effect = EffectUtilities::engineEffect(effect);
    if (found.effect)
        found.unit = loop::guarded([&] { return found.effect->getAudioUnit(); });
    return found;
}

// Null for a null effect, for one in no row and for a row in no song; the callers pass the result
// on to find a document or the rows.
LoopModel* songOf(const LoopEffect* effect)
{
    LoopRow* row = effect ? effect->row() : nullptr;
    return row ? row->model() : nullptr;
}

// Uses the error_code form, so a folder that cannot be examined counts as not writable instead of
// raising an exception.
bool isWritableFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

LoopEffectPresetManager::LoopEffectPresetManager(LoopEffect* effect, Controller* controller)
    : m_effect(effect)
    , m_controller(controller)
{
}

// Answers null for a null effect. Without a controller there is no unit info, and the manager then
// finds factory presets only, since the user folders are derived from that info.
foundation::Ref<LoopEffectPresetManager> LoopEffectPresetManager::create(LoopEffect* effect, Controller* controller)
{
    MAIN_THREAD;
    if (!effect)
        return nullptr;
    foundation::Ref<LoopEffectPresetManager> manager(new LoopEffectPresetManager(effect, controller));
    if (controller)
        manager->m_unitInfo = controller->audioUnitInfoForEffect(effect);
    // Comes after the unit info is set, because findUserPresets finds nothing without it.
    manager->findPresets();
    // The observer captures a plain pointer: a Ref in the closure would make the manager keep
    // itself alive. The destructor removes the observer, so the pointer is not used after the
    // manager is gone.
    LoopEffectPresetManager* observer = manager.get();
    manager->m_presetObserver
        = foundation::NotificationCenter::defaultCenter().addObserver(LoopPresetChangedNotification, effect,
            [observer](const foundation::Notification& notification) { observer->presetChanged(notification); });
    return manager;
}

LoopEffectPresetManager::~LoopEffectPresetManager() { m_presetObserver.remove(); }

// Reaches managers that have no view yet; a view that sheetView has already made stays as it is.
void LoopEffectPresetManager::setSheetViewFactory(SheetViewFactory factory) { sheetViewFactory() = std::move(factory); }

void LoopEffectPresetManager::findPresets()
{
    MAIN_THREAD;
    findFactoryPresets();
    findUserPresets();
}

// Also settles which preset number the effect starts from. A unit that is missing or gives no list
// leaves the former names and the default number as they were.
void LoopEffectPresetManager::findFactoryPresets()
{
    MAIN_THREAD;
    const EngineUnit engine = engineUnitOf(m_effect);
    if (!engine.unit)
        return;
    std::vector<AUPreset>* presets = nullptr;
    UInt32 size = sizeof presets;
    if (AudioUnitGetProperty(engine.unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets, &size)
            != noErr
        || !presets)
        return;
    // The vector handed out by the unit is the caller's to free; the names are copied out of it
    // before it goes.
    std::unique_ptr<std::vector<AUPreset>> owned(presets);
    std::vector<std::string> names;
    for (const AUPreset& preset : *owned)
        names.emplace_back(preset.presetName ? preset.presetName : "");
    m_factoryPresetArray = std::move(names);

    // The preset the unit holds at this moment counts as the default, with -1 standing for a unit
    // that answers neither property.
    AUPreset current {};
    m_defaultPresetID = readPresetValue(engine.unit, presetProperty(engine.unit), current) ? current.presetNumber : -1;
    // A stored number of -1 is replaced by the unit's own: if the unit reports 4, the effect now
    // holds 4. This is written straight into the effect, not through the document. A path or any
    // other number is left alone.
    const LoopEffect::Preset stored = m_effect->preset();
    if (const auto* number = std::get_if<std::int32_t>(&stored); number && *number == -1)
        m_effect->setPreset(LoopEffect::Preset(std::int32_t(m_defaultPresetID)));
}

// Builds the merged list aside and replaces the old one in a single step, folder by folder in the
// order of the roots. Entries found earlier in m_userPresetDict are not to be kept across this
// call.
void LoopEffectPresetManager::findUserPresets()
{
    MAIN_THREAD;
    UserPresets merged;
    for (const fs::path& root : PresetFolders::roots())
        PresetFolders::merge(merged, userPresetsAtPath(root));
    m_userPresetDict = std::move(merged);
}

UserPresets LoopEffectPresetManager::userPresetsAtPath(const fs::path& root)
{
    MAIN_THREAD;
    if (!m_unitInfo)
        return {};
    return userPresetsAtFullPath(PresetFolders::effectFolder(root, *m_unitInfo));
}

// Unreadable or foreign files do not stop the search; what presetsBelow warns of is printed and
// added to m_warnings, which grows with each search.
UserPresets LoopEffectPresetManager::userPresetsAtFullPath(const fs::path& folder)
{
    MAIN_THREAD;
    if (!m_unitInfo)
        return {};
    std::vector<std::string> warnings;
    UserPresets presets = PresetFolders::presetsBelow(folder, m_unitInfo->component(), &warnings);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "Presets: %s\n", warning.c_str());
        m_warnings.push_back(warning);
    }
    return presets;
}

// Searches the folders anew instead of using m_userPresetDict, so a file added since the last
// reading is found too. The first match in the order of the roots wins, and an entry that is a
// folder is passed over even when its name matches.
std::optional<std::string> LoopEffectPresetManager::pathToPresetWithName(const std::string& name)
{
    MAIN_THREAD;
    for (const fs::path& root : PresetFolders::roots())
        for (const UserPresetEntry& entry : userPresetsAtPath(root))
            if (!entry.isFolder && entry.name == name)
                return entry.path;
    return std::nullopt;
}

// Only works out the path; the folder need not exist yet. makeUserPresetFolder creates it when
// something is to be written.
std::optional<fs::path> LoopEffectPresetManager::userPresetFolder() const
{
    MAIN_THREAD;
    if (!m_unitInfo)
        return std::nullopt;
    return PresetFolders::effectFolder(PresetFolders::userRoot(), *m_unitInfo);
}

// Decides what may be renamed or removed: the file must carry the preset extension and lie inside
// the user's own folder for this unit. isPresetPathOfUnit is wider, as it accepts all the roots,
// and decides what may be applied.
bool LoopEffectPresetManager::isUsersPresetFile(const std::string& path) const
{
    MAIN_THREAD;
    const std::optional<fs::path> folder = userPresetFolder();
    return folder && PresetFolders::hasPresetExtension(path) && PresetFolders::isInside(path, *folder);
}

LoopEffect::Preset LoopEffectPresetManager::currentPreset() const { return m_effect->preset(); }

// Empty for an index outside the list: with three names, 0 to 2 give a name while -1 and 3 give an
// empty string.
std::string LoopEffectPresetManager::presetAtIndex(int index) const
{
    MAIN_THREAD;
    return index >= 0 && std::size_t(index) < m_factoryPresetArray.size() ? m_factoryPresetArray[std::size_t(index)]
                                                                          : std::string();
}

// Judges by the path alone and does not open the file. An answer of true also means that
// m_unitInfo is set, on which setCurrentPreset relies when it uses the component.
bool LoopEffectPresetManager::isPresetPathOfUnit(const std::string& path, std::string* reason) const
{
    if (m_unitInfo && PresetFolders::hasPresetExtension(path))
        for (const fs::path& root : PresetFolders::roots())
            if (PresetFolders::isInside(path, PresetFolders::effectFolder(root, *m_unitInfo)))
                return true;
    if (reason)
        *reason = "the file is not a preset in a presets folder of this effect";
    return false;
}

void LoopEffectPresetManager::warn(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "Presets: %s: %s\n", path.c_str(), reason.c_str());
    m_warnings.push_back(path + ": " + reason);
}

// Applies a preset to the unit first and records it in the song only afterwards, so a refused
// preset leaves the song's record unchanged. Without a running unit it does nothing and
// m_setInitialPreset stays as it was, so a later call can still apply the song's preset.
void LoopEffectPresetManager::setCurrentPreset(const LoopEffect::Preset& preset)
{
    MAIN_THREAD;
    // The preset already held is skipped only once one has been applied; the first time it must go
    // through, because the song holds it but the unit may not.
    if (m_setInitialPreset && preset == m_effect->preset())
        return;
    // Applying a preset can itself report a preset change, which comes back here through
    // presetChanged; such a nested call is dropped.
    if (m_settingPreset)
        return;
    SettingPresetScope settingScope(m_settingPreset);
    const EngineUnit engine = engineUnitOf(m_effect);
    if (!engine.unit)
        return;
    // A preset the user chose (not the one the song holds, applied as the effect comes in) that
    // cannot be applied is told in an alert.
    const bool chosen = !(preset == m_effect->preset());
    auto refuse = [&](const std::string& path, const std::string& reason) {
        warn(path, reason);
        if (chosen)
            alertFailure("APPLY_PRESET_FAIL_TITLE", fs::path(path).stem().string(), path + ": " + reason,
                "APPLY_PRESET_FAIL_MESSAGE");
    };
    // Only a preset that reached a unit counts as the first one applied.
    m_setInitialPreset = true;

    OSStatus status = noErr;
    std::int32_t integerValue = 0;
    if (const auto* number = std::get_if<std::int32_t>(&preset)) {
        integerValue = *number;
        const std::string name = presetAtIndex(*number);
        // The factory preset's name goes with its number: the unit base keeps the name it is given.
        status = setPresetValue(engine.unit, *number, name.empty() ? nullptr : name.c_str());
    } else {
        const std::string& path = std::get<std::string>(preset);
        std::string reason;
        if (!isPresetPathOfUnit(path, &reason)) {
            refuse(path, reason);
            return;
        }
        std::optional<foundation::PropertyList> state = PresetFolders::readPreset(path, &reason);
        if (!state) {
            refuse(path, reason);
            return;
        }
        // The unit info needs no test here: isPresetPathOfUnit has answered true, which it does
        // only with the info present.
        if (!PresetFolders::presetMatchesUnit(*state, m_unitInfo->component())) {
            refuse(path, "the preset belongs to another effect");
            return;
        }
        // A state the unit refuses part-way is taken back, so that no preset is ever applied in part.
        std::unique_ptr<foundation::PropertyList> before = classInfoOf(engine.unit);
        status = setClassInfo(engine.unit, *state);
        if (status != noErr) {
            if (before)
                setClassInfo(engine.unit, *before);
            refuse(path, "the effect refused the preset's settings (status " + std::to_string(status) + ")");
            return;
        }
    }
    // The number -1 is recorded even when the unit refuses it. For a path integerValue is still 0,
    // so that exception does not apply, and its failures have returned above.
    if (status == noErr || integerValue == -1) {
        updateParameters();
        recordPreset(preset);
    }
}

// Goes through the document when the song has one, so the change is made as the document's edit;
// otherwise the effect is set directly.
void LoopEffectPresetManager::recordPreset(const LoopEffect::Preset& preset)
{
    if (EffectHostDocument* document = EffectHostDocument::of(songOf(m_effect)))
        document->performSetEffectPreset(m_effect, preset);
    else
        m_effect->setPreset(preset);
}

// Carries the unit's values into the song after a preset has changed them. The index joins the two
// sides: parameter i of the engine belongs to parameter i of the list, and an index missing on
// either side is skipped.
void LoopEffectPresetManager::updateParameters()
{
    MAIN_THREAD;
    loop::IEngineEffectRef engine = EffectUtilities::engineEffect(m_effect);
    if (!engine)
        return;
    LoopParameterList* list = m_effect->parameters();
    EffectHostDocument* document = EffectHostDocument::of(songOf(m_effect));
    const unsigned count = engine->countParameters();
    for (unsigned i = 0; i < count; ++i) {
        loop::IEngineParameterRef engineParameter = engine->getIndexedParameter(i);
        LoopParameter* parameter = list ? list->parameterAtIndex(i) : nullptr;
        if (!engineParameter || !parameter)
            continue;
        // The value is checked on its way in: one that is not finite becomes a finite one, which
        // the unit is given too, so both sides hold the same number.
        const float value = EffectUtilities::songValueOfUnit(m_effect, i, engineParameter->getValueRefresh());
        if (document) {
            document->performChangeEffectParameter(parameter, value);
            continue;
        }
        parameter->setValue(value);
        // The new value belongs to the tempo of this moment, so the tempo it is linked to must
        // move with it.
        if (parameter->tempoLinked())
            parameter->setTempoAtLinkTime(EffectUtilities::configuration().currentTempo());
        EffectUtilities::setEngineValue(m_effect, value, i);
    }
}

// Sheets

LoopEffectPresetManager::SheetView* LoopEffectPresetManager::sheetView()
{
    if (!m_sheetView && sheetViewFactory())
        m_sheetView = sheetViewFactory()(*this);
    return m_sheetView.get();
}

// Null when neither a shown sheet nor a controller offers a window.
QWidget* LoopEffectPresetManager::questionWindow()
{
    // On top of the sheet that asks, so that the window manager gives it the keyboard.
    if (SheetView* view = sheetView())
        if (QWidget* sheet = view->shownSheet())
            return sheet;
    return m_controller ? m_controller->window() : nullptr;
}

void LoopEffectPresetManager::sheetsChanged()
{
    if (SheetView* view = sheetView())
        view->sheetsChanged();
}

// Only reports; the caller still has to return or to refresh its lists. Without a messageKey the
// failure carries no outcome text.
void LoopEffectPresetManager::alertFailure(
    const char* titleKey, const std::string& name, const std::string& reason, const char* messageKey)
{
    ui::ActionBoundary::Failure failure;
    failure.title = MorvenaBundle::localizedFormat(titleKey, { name });
    failure.action = failure.title;
    failure.reason = reason;
    if (messageKey)
        failure.outcome = MorvenaBundle::localizedString(messageKey);
    ui::ActionBoundary::report(failure, questionWindow());
}

// Starts from a fresh state: open, no name, and saving disabled until controlTextDidChange sees a
// name that is not blank.
void LoopEffectPresetManager::beginSavePreset()
{
    MAIN_THREAD;
    m_saveSheet = SaveSheet { true, std::string(), false };
    sheetsChanged();
}

// Checks for a blank name only, so the button can be enabled for a name that savePreset then
// refuses with a reason.
void LoopEffectPresetManager::controlTextDidChange(const std::string& text)
{
    MAIN_THREAD;
    m_saveSheet.name = text;
    m_saveSheet.saveEnabled = !PresetFolders::isBlankName(text);
    sheetsChanged();
}

void LoopEffectPresetManager::cancelSave()
{
    MAIN_THREAD;
    m_saveSheet.open = false;
    sheetsChanged();
}

// Writes to reason without testing it, so the caller must pass a string. On success the folder
// exists and can be written to.
std::optional<fs::path> LoopEffectPresetManager::makeUserPresetFolder(std::string* reason) const
{
    const std::optional<fs::path> folder = userPresetFolder();
    if (!folder) {
        *reason = "the effect's unit is not installed here";
        return std::nullopt;
    }
    // One level at a time, each made only where it does not exist yet.
    fs::path level;
    // For /a/b the levels are /, /a and /a/b. Levels that exist are passed over, so only the
    // missing tail is created.
    for (const fs::path& part : *folder) {
        level /= part;
        std::error_code error;
        if (fs::is_directory(level, error))
            continue;
        // The second is_directory covers a folder that appeared between the first test and the
        // creation: it is there, so the failure to create it does not matter.
        if (!fs::create_directory(level, error) && !fs::is_directory(level, error)) {
            *reason = level.string() + ": " + (error ? error.message() : "not a folder");
            return std::nullopt;
        }
    }
    if (!isWritableFolder(*folder)) {
        *reason = folder->string() + ": the folder cannot be written";
        return std::nullopt;
    }
    return folder;
}

// Every refusal leaves the sheet open with its name, so the user can correct it and try again. The
// existing file is replaced only after the question has been answered.
void LoopEffectPresetManager::savePreset()
{
    MAIN_THREAD;
    if (!m_saveSheet.open)
        return;
    const std::string name = m_saveSheet.name;
    std::string reason;
    if (!PresetFolders::isValidPresetName(name, &reason)) {
        alertFailure("SAVE_PRESET_FAIL_TITLE", name, reason, "SAVE_PRESET_FAIL_MESSAGE");
        return;
    }
    const std::optional<fs::path> folder = makeUserPresetFolder(&reason);
    if (!folder) {
        alertFailure("SAVE_PRESET_FAIL_TITLE", name, reason, "SAVE_PRESET_FAIL_MESSAGE");
        return;
    }
    const fs::path target = PresetFolders::presetFile(*folder, name);
    std::error_code error;
    if (!fs::exists(target, error)) {
        writePreset(target, name);
        return;
    }
    const ui::AlertRequest question = replacePrompt(name);
    // The answer comes later, so the closure holds a Ref that keeps the manager alive until then.
    // The sheet may have been closed meanwhile, hence the second test of open.
    foundation::Ref<LoopEffectPresetManager> self(this);
    ui::DialogService::current().beginAlertSheet(question, questionWindow(), [self, target, name](int returnCode) {
        if (returnCode == ui::kAlertDefaultReturn && self->m_saveSheet.open)
            self->writePreset(target, name);
    });
}

// Closing the question without choosing counts as the alternate button, so the existing preset is
// kept.
ui::AlertRequest LoopEffectPresetManager::replacePrompt(const std::string& name)
{
    ui::AlertRequest question;
    question.style = ui::AlertRequest::Style::Warning;
    question.title = MorvenaBundle::localizedString("PRESET_EXISTS_TITLE");
    question.message = MorvenaBundle::localizedFormat("PRESET_EXISTS_MESSAGE", { name });
    question.defaultButton = MorvenaBundle::localizedString("PRESET_EXISTS_DEFAULT_BUTTON");
    question.alternateButton = MorvenaBundle::localizedString("PRESET_EXISTS_ALT_BUTTON");
    question.cancelReturn = ui::kAlertAlternateReturn;
    return question;
}

// Expects the name to be checked and the folder to exist. A failure after the unit was found
// leaves the sheet open; cancelSave at the end serves to close it after success.
void LoopEffectPresetManager::writePreset(const fs::path& target, const std::string& name)
{
    const EngineUnit engine = engineUnitOf(m_effect);
    if (!engine.unit) {
        // Nothing to save, and the sheet closes; but the user is told, not left to think it saved.
        cancelSave();
        alertFailure("SAVE_PRESET_FAIL_TITLE", name, "the effect is not running here, so it has no settings to save");
        return;
    }
    // The number -1 marks a preset that is not one of the factory's. The name is set before the
    // state is read, so that the state can carry the new name.
    const OSStatus status = setPresetValue(engine.unit, -1, name.c_str());
    std::unique_ptr<foundation::PropertyList> state = classInfoOf(engine.unit);
    if (!state) {
        alertFailure("SAVE_PRESET_FAIL_TITLE", name, "the effect gave no settings to save", "SAVE_PRESET_FAIL_MESSAGE");
        return;
    }
    try {
        foundation::PropertyListSerialization::writeFile(
            *state, target, foundation::PropertyListSerialization::Format::XML);
    } catch (const std::exception& exception) {
        alertFailure(
            "SAVE_PRESET_FAIL_TITLE", name, target.string() + ": " + exception.what(), "SAVE_PRESET_FAIL_MESSAGE");
        return;
    }
    // The list is read before the path is recorded, so the new file is already in it when the
    // effect takes it as its preset.
    findUserPresets();
    if (status == noErr) {
        updateParameters();
        recordPreset(LoopEffect::Preset(target.string()));
    }
    // The other effects of the unit list the new preset too.
    presetFileMoved(std::string(), std::nullopt);
    cancelSave();
}

// Reads the folders first, because selectPreset accepts only paths in the list. The effect's own
// preset starts out selected when it is a file; with a factory number nothing is selected.
void LoopEffectPresetManager::beginManagePresets()
{
    MAIN_THREAD;
    findUserPresets();
    m_manageSheet.open = true;
    m_manageSheet.selectedPath.clear();
    m_manageSheet.selectedIsUsers = false;
    const LoopEffect::Preset current = currentPreset();
    if (const auto* path = std::get_if<std::string>(&current))
        selectPreset(*path);
    sheetsChanged();
}

// A path that is unknown or names a folder answers false and leaves the former selection. The view
// is not told here; beginManagePresets does that afterwards.
bool LoopEffectPresetManager::selectPreset(const std::string& path)
{
    MAIN_THREAD;
    const UserPresetEntry* entry = PresetFolders::find(m_userPresetDict, path);
    if (!entry || entry->isFolder)
        return false;
    m_manageSheet.selectedPath = path;
    m_manageSheet.selectedIsUsers = isUsersPresetFile(path);
    return true;
}

// Folders are shown so that the user can walk through them. A file is opened and its component
// compared, so a preset of another effect stays hidden despite the right extension.
bool LoopEffectPresetManager::panelShouldShowFilename(const std::string& path) const
{
    MAIN_THREAD;
    std::error_code error;
    if (fs::is_directory(path, error))
        return true;
    if (!m_unitInfo || !PresetFolders::hasPresetExtension(path))
        return false;
    std::optional<foundation::PropertyList> preset = PresetFolders::readPreset(path, nullptr);
    return preset && PresetFolders::presetMatchesUnit(*preset, m_unitInfo->component());
}

// The closure's Ref keeps the manager alive until the panel is answered. Each chosen file is
// imported on its own, so one that is refused does not stop the rest.
void LoopEffectPresetManager::loadPreset()
{
    MAIN_THREAD;
    ui::OpenPanelRequest request;
    request.title = MorvenaBundle::localizedString("IMPORT_PRESET_PANEL_TITLE");
    request.fileTypes = { PresetFolders::kExtension };
    request.fileKind = "Effect presets";
    foundation::Ref<LoopEffectPresetManager> self(this);
    ui::DialogService::current().beginOpenPanel(
        request, questionWindow(), [self](int returnCode, std::vector<std::string> paths) {
            if (returnCode != ui::kPanelOKButton)
                return;
            for (const std::string& path : paths)
                self->importPresetFile(path);
        });
}

void LoopEffectPresetManager::importPresetFile(const std::string& path)
{
    MAIN_THREAD;
    const std::string fileName = fs::path(path).stem().string();
    std::string reason;
    // The file is read once: what is checked is what is copied.
    std::vector<std::uint8_t> bytes;
    std::optional<foundation::PropertyList> preset = PresetFolders::readPreset(path, &reason, &bytes);
    // Fills reason for a foreign preset; the name is then checked only while reason is still
    // empty, so the first refusal is the one the user reads.
    if (preset && (!m_unitInfo || !PresetFolders::presetMatchesUnit(*preset, m_unitInfo->component())))
        reason = "the preset belongs to another effect";
    if (!reason.empty() || !PresetFolders::isValidPresetName(fileName, &reason)) {
        alertFailure("IMPORT_PRESET_FAIL_TITLE", fileName, path + ": " + reason);
        return;
    }
    const std::optional<fs::path> folder = makeUserPresetFolder(&reason);
    if (!folder) {
        alertFailure("IMPORT_PRESET_FAIL_TITLE", fileName, reason);
        return;
    }
    const fs::path target = PresetFolders::presetFile(*folder, fileName);
    std::error_code error;
    // An import does not offer to replace: a preset of the same name stays, and the user is told.
    if (fs::exists(target, error)) {
        alertFailure("IMPORT_PRESET_FAIL_TITLE", fileName, target.string(), "IMPORT_PRESET_EXISTS_MESSAGE");
    } else {
        try {
            foundation::PropertyListSerialization::writeFileAtomically(target, bytes.data(), bytes.size());
        } catch (const std::exception& exception) {
            alertFailure("IMPORT_PRESET_FAIL_TITLE", fileName, target.string() + ": " + exception.what());
        }
    }
    // Reached after a failed write as well, so the sheet shows what the folder really holds.
    findUserPresets();
    sheetsChanged();
}

// Only opens the name for editing in the view; the file is renamed by setPresetName.
void LoopEffectPresetManager::renamePreset()
{
    MAIN_THREAD;
    if (m_manageSheet.selectedPath.empty())
        return;
    if (SheetView* view = sheetView())
        view->beginEditingName(m_manageSheet.selectedPath);
}

// Renames by writing a copy under the new name and then removing the old file, because the name is
// also kept inside the preset and must change with the file's. An unchanged name, a folder or an
// unknown path ends it without touching anything.
void LoopEffectPresetManager::setPresetName(const std::string& path, const std::string& newName)
{
    MAIN_THREAD;
    const UserPresetEntry* entry = PresetFolders::find(m_userPresetDict, path);
    if (!entry || entry->isFolder)
        return;
    const std::string oldName = fs::path(path).stem().string();
    if (newName == oldName)
        return;
    // Reading the list again also puts the old name back in the view when the rename was blank or
    // failed.
    auto finish = [&] {
        findUserPresets();
        sheetsChanged();
    };
    if (PresetFolders::isBlankName(newName)) {
        finish();
        return;
    }
    auto fail = [&](const std::string& reason) {
        alertFailure("RENAME_PRESET_FAIL_TITLE", oldName, reason, "RENAME_PRESET_FAIL_MESSAGE");
        finish();
    };
    std::string reason;
    if (!isUsersPresetFile(path))
        return fail(path + ": " + kNotUsersReason);
    if (!PresetFolders::isValidPresetName(newName, &reason) || !isPresetPathOfUnit(path, &reason))
        return fail(reason);
    std::optional<foundation::PropertyList> preset = PresetFolders::readPreset(path, &reason);
    if (!preset)
        return fail(path + ": " + reason);
    const fs::path target = PresetFolders::presetFile(fs::path(path).parent_path(), newName);
    std::error_code error;
    if (fs::exists(target, error))
        return fail(target.string() + ": a preset of this name already exists");
    // The renamed copy is complete before the old file goes, so a failure loses no preset.
    preset->set("name", newName);
    try {
        foundation::PropertyListSerialization::writeFile(
            *preset, target, foundation::PropertyListSerialization::Format::XML);
    } catch (const std::exception& exception) {
        return fail(target.string() + ": " + exception.what());
    }
    // If the old file cannot be removed, the copy is taken away again, so that the preset does not
    // end up under both names.
    if (!fs::remove(path, error)) {
        fs::remove(target, error);
        return fail(path + ": the file cannot be removed");
    }
    // The selection follows the file before the view is refreshed; otherwise it would point to a
    // path that no longer exists.
    if (m_manageSheet.selectedPath == path)
        m_manageSheet.selectedPath = target.string();
    finish();
    presetFileMoved(path, LoopEffect::Preset(target.string()));
}

// An empty now means that the preset has no new place, as after a removal. Expects the caller to
// have read this manager's own list already, since only the other managers' lists are read here.
void LoopEffectPresetManager::presetFileMoved(const std::string& path, const std::optional<LoopEffect::Preset>& now)
{
    // Every effect of the song that holds the preset (this one and others of the unit) holds its
    // new place, and every list of the unit's presets is read again; the panel shows both at once.
    LoopModel* song = songOf(m_effect);
    std::vector<LoopEffect*> effects { m_effect };
    for (LoopRow* row : EffectUtilities::rowsWithEffects(song))
        for (std::uint32_t i = 0; row && i < row->numberOfEffects(); ++i)
            if (LoopEffect* other = row->effectAtIndex(i); other && other != m_effect)
                effects.push_back(other);
    for (LoopEffect* effect : effects) {
        auto* manager = dynamic_cast<LoopEffectPresetManager*>(effect->presetManager());
        // Managers of the same unit are known by subtype and manufacturer together; those of other
        // units keep their lists, which this file does not concern.
        if (manager && manager != this && m_unitInfo && manager->m_unitInfo
            && manager->m_unitInfo->component().componentSubType == m_unitInfo->component().componentSubType
            && manager->m_unitInfo->component().componentManufacturer == m_unitInfo->component().componentManufacturer)
            manager->findUserPresets();
        const LoopEffect::Preset held = effect->preset();
        // Set directly and not through recordPreset: the effect's preset follows its file without
        // an edit in the document.
        if (const auto* heldPath = std::get_if<std::string>(&held); heldPath && *heldPath == path)
            effect->setPreset(now);
        // Posted for every effect gathered above, whether or not its preset changed.
        foundation::NotificationCenter::defaultCenter().post(LoopDidChangeEffectPresetNotification, effect);
    }
}

// The checks run in order and the file is removed in the last condition, so it is touched only
// when both earlier ones have passed. Success clears the selection before the view is refreshed
// and returns from inside the chain.
void LoopEffectPresetManager::removePreset()
{
    MAIN_THREAD;
    const std::string path = m_manageSheet.selectedPath;
    if (path.empty())
        return;
    const std::string name = fs::path(path).stem().string();
    std::string reason;
    std::error_code error;
    if (!isUsersPresetFile(path))
        alertFailure("REMOVE_PRESET_FAIL_TITLE", name, path + ": " + kNotUsersReason);
    else if (!isPresetPathOfUnit(path, &reason))
        alertFailure("REMOVE_PRESET_FAIL_TITLE", name, path + ": " + reason);
    else if (!fs::remove(path, error))
        alertFailure("REMOVE_PRESET_FAIL_TITLE", name, path + ": " + (error ? error.message() : "the file is gone"));
    else {
        m_manageSheet.selectedPath.clear();
        m_manageSheet.selectedIsUsers = false;
        findUserPresets();
        sheetsChanged();
        presetFileMoved(path, std::nullopt);
        return;
    }
    // After a failure the list is read again too, since the file may have vanished by other means
    // and should then leave the sheet.
    findUserPresets();
    sheetsChanged();
}

void LoopEffectPresetManager::finishManagingPresets()
{
    MAIN_THREAD;
    m_manageSheet.open = false;
    sheetsChanged();
}

// The sender may give the preset as a plain number or as a whole Preset; both are tried, and a
// notification with neither is ignored.
void LoopEffectPresetManager::presetChanged(const foundation::Notification& notification)
{
    MAIN_THREAD;
    if (const auto* number = notification.userInfoValue<std::int32_t>("preset"))
        setCurrentPreset(LoopEffect::Preset(*number));
    else if (const auto* preset = notification.userInfoValue<LoopEffect::Preset>("preset"))
        setCurrentPreset(*preset);
}
