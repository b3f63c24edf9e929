#pragma once
// The presets of one effect of the song: the factory presets its audio unit offers and the
// user presets stored as "aupreset" files in the preset folders (PresetFolders). It applies a
// chosen preset to the unit and records it in the song (through the host's document, undoably,
// when the song has one), saves the unit's state as a new user preset, and runs the sheets that
// save, import, rename and remove user presets.
//
// A preset is a number (a factory preset; -1 is none) or a string (the path of a user preset
// file, its bytes as the folder holds them). A path is applied only when it names a preset file
// of this effect's unit inside one of its preset folders; a file that cannot be read leaves the
// unit as it was. A name the user's own folder holds is that preset's, whatever the other
// folders hold; only the user's own files are renamed and removed.
//
// The sheets' state lives here; a view made by the installed sheet view factory shows it, and
// alerts go through the dialog service. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Document/LoopEffect.h"
#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Morvena/PresetFolders.h"
#include "UI/Dialogs/DialogService.h"

class AudioUnitInfo;
class QWidget;

namespace foundation {
class Notification;
} // namespace foundation

// Posted by an effect's own editor when the user picks a preset in it; object: the effect,
// user info {"preset": the preset number}.
inline constexpr const char* LoopPresetChangedNotification = "AUPreset did change";

class LoopEffectPresetManager : public foundation::Object {
public:
    // The question before a saved preset overwrites one of the same name; Cancel is its second button.
    static ui::AlertRequest replacePrompt(const std::string& name);

    // What the manager asks of the panel that made it.
    class Controller {
    public:
        virtual ~Controller() = default;
        // The unit the effect is an instance of, as the effect chooser knows it; null when unknown.
        virtual AudioUnitInfo* audioUnitInfoForEffect(const LoopEffect* effect) const = 0;
        // The window the sheets belong to; null for none.
        virtual QWidget* window() const = 0;
    };

    // The view of the sheets, told of every change of their state.
    class SheetView {
    public:
        virtual ~SheetView() = default;
        virtual void sheetsChanged() = 0;
        // The user is to type a new name for the preset file at the path.
        virtual void beginEditingName(const std::string& path) = 0;
        // The sheet shown now, which its questions and alerts belong to; null for none.
        virtual QWidget* shownSheet() const = 0;
    };
    using SheetViewFactory = std::function<std::unique_ptr<SheetView>(LoopEffectPresetManager& manager)>;

    struct SaveSheet {
        bool open = false;
        std::string name;
        bool saveEnabled = false;
    };
    struct ManageSheet {
        bool open = false;
        // The selected preset file; empty for none.
        std::string selectedPath;
        // The selected file is the user's own, which may be renamed and removed.
        bool selectedIsUsers = false;
    };

    // Null for a null effect. Reads the factory and user presets.
    static foundation::Ref<LoopEffectPresetManager> create(LoopEffect* effect, Controller* controller);
    ~LoopEffectPresetManager() override;

    // Installed once by the program's interface; without one the sheets have no view.
    static void setSheetViewFactory(SheetViewFactory factory);

    void findPresets();
    void findFactoryPresets();
    void findUserPresets();

    LoopEffect* effect() const { return m_effect; }
    AudioUnitInfo* unitInfo() const { return m_unitInfo.get(); }
    Controller* controller() const { return m_controller; }
    const std::vector<std::string>& factoryPresets() const { return m_factoryPresetArray; }
    const UserPresets& userPresets() const { return m_userPresetDict; }
    void setFactoryPresets(std::vector<std::string> presets) { m_factoryPresetArray = std::move(presets); }
    void setUserPresets(UserPresets presets) { m_userPresetDict = std::move(presets); }

    LoopEffect::Preset currentPreset() const;
    // Applies the preset to the unit and records it in the song; nothing while a change is
    // under way, nor for the preset the effect has once a first one went through.
    void setCurrentPreset(const LoopEffect::Preset& preset);
    bool isSettingPreset() const { return m_settingPreset; }

    int numberOfPresets() const { return int(m_factoryPresetArray.size()); }
    // Empty past the end.
    std::string presetAtIndex(int index) const;
    int defaultPresetID() const { return m_defaultPresetID; }

    // The presets of this effect below one root, and below one folder.
    UserPresets userPresetsAtPath(const std::filesystem::path& root);
    UserPresets userPresetsAtFullPath(const std::filesystem::path& folder);
    // The top-level preset of that name of the first root that has one (the user's first), as
    // the merged list holds it; nothing when none.
    std::optional<std::string> pathToPresetWithName(const std::string& name);
    // The effect's folder below the user's root, where presets are saved and imported.
    std::optional<std::filesystem::path> userPresetFolder() const;
    // The preset file lies in the user's own folder of this effect.
    bool isUsersPresetFile(const std::string& path) const;

    // Reads every parameter back from the unit into the song.
    void updateParameters();

    // The save sheet.
    void beginSavePreset();
    void controlTextDidChange(const std::string& text);
    void savePreset();
    void cancelSave();
    const SaveSheet& saveSheet() const { return m_saveSheet; }

    // The manage sheet.
    void beginManagePresets();
    // Imports a preset file chosen in an open panel.
    void loadPreset();
    // Imports a file as loadPreset does once it is chosen.
    void importPresetFile(const std::string& path);
    // Only preset files can be selected; a folder or unknown path leaves the selection as it is.
    bool selectPreset(const std::string& path);
    void renamePreset();
    // Gives the preset file at the path a new name (the outline's edit of a file row).
    void setPresetName(const std::string& path, const std::string& newName);
    void removePreset();
    void finishManagingPresets();
    const ManageSheet& manageSheet() const { return m_manageSheet; }
    // The import panel's filter: folders, and preset files of this effect's unit.
    bool panelShouldShowFilename(const std::string& path) const;

    void presetChanged(const foundation::Notification& notification);

    // Preset files left out or refused, each as "path: reason", oldest first.
    const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    LoopEffectPresetManager(LoopEffect* effect, Controller* controller);

    // The preset a path names may be applied to this effect's unit.
    bool isPresetPathOfUnit(const std::string& path, std::string* reason) const;
    // Makes the user folder level by level; nothing, with the reason, when it cannot be written.
    std::optional<std::filesystem::path> makeUserPresetFolder(std::string* reason) const;
    void writePreset(const std::filesystem::path& target, const std::string& name);
    void recordPreset(const LoopEffect::Preset& preset);
    // The preset file at the path was renamed (now: its new place) or removed (nothing).
    void presetFileMoved(const std::string& path, const std::optional<LoopEffect::Preset>& now);
    void warn(const std::string& path, const std::string& reason);
    void alertFailure(
        const char* titleKey, const std::string& name, const std::string& reason, const char* messageKey = nullptr);
    void sheetsChanged();
    SheetView* sheetView();
    // Where questions and alerts go: the sheet shown, else the panel's window.
    QWidget* questionWindow();

    LoopEffect* m_effect;
    Controller* m_controller;
    std::vector<std::string> m_factoryPresetArray;
    UserPresets m_userPresetDict;
    bool m_setInitialPreset = false;
    int m_defaultPresetID = -1;
    bool m_settingPreset = false;
    foundation::Ref<AudioUnitInfo> m_unitInfo;
    SaveSheet m_saveSheet;
    ManageSheet m_manageSheet;
    std::unique_ptr<SheetView> m_sheetView;
    std::vector<std::string> m_warnings;
    foundation::ObserverToken m_presetObserver;
};
