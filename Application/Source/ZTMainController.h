#pragma once
// The application's delegate: it makes the process's one MiddleMan and one Configuration and
// answers them to every framework that asks, checks that sound can be played, builds the main
// menu with its Help menu and key equivalents, keeps the preferences window, opens files handed
// to the program and stops playback when the program ends. It also carries the process-wide
// flags "terminating" and "opening files".
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <QPointer>

#include "Foundation/Ref.h"
#include "UI/Application/ApplicationDelegate.h"
#include "UI/Events/Responder.h"

class Configuration;
class MiddleMan;
class QAction;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QMenu;

class ZTMainController : public ui::Responder, public ui::ApplicationDelegate {
public:
    // Keys of the switch preference: what to edit after a WAV file was saved as AIFF.
    enum SwitchAfterConvert : int { kAskEachTime = 0, kSwitchToAIFF = 2, kKeepWAV = 3 };

    // Raises the process's open-file limit to 10240, or to the hard limit where that is lower
    // and cannot be raised; answers 0, or the error number when the limit cannot be set at all.
    static int raiseOpenFileLimit();
    // Class set-up, once per process: preference defaults, waveform colour, texts.
    static void initialize();
    // Opens the MIDI subsystem without virtual endpoints, then makes the MiddleMan and the
    // Configuration and registers them for the frameworks.
    ZTMainController();
    ~ZTMainController() override;
    // The delegate of the running program, or null.
    static ZTMainController* shared();

    // Checks the hardware and builds the menus; false when the program must end.
    bool awakeFromNib();
    // Without a sound output: a critical alert, then the program ends.
    bool checkHardware();
    // Whether the program refused to start for want of a sound output: it ends with a failure status.
    static bool refusedToStart();

    foundation::Object* configuration() override;
    foundation::Object* middleMan() override;
    Configuration* playbackConfiguration() const { return m_configuration.get(); }
    MiddleMan* playbackMiddleMan() const { return m_middleMan.get(); }

    static bool applicationIsTerminating();
    static bool isOpeningFile();
    static void setIsOpeningFile(bool opening);

    // The text between the first "(" and the next ")" of the information string.
    static std::string versionCreditsString(std::string_view infoString);
    std::string versionCreditsString() const;

    // The main menu: application, File, Edit, Key, Scale, Descriptors, Transients, Focus,
    // Batch and Help, each action named by its selector and tagged as the window expects.
    const QList<QMenu*>& mainMenu() const { return m_menus; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* keyMenu() const { return m_keyMenu; }
    QMenu* scaleMenu() const { return m_scaleMenu; }
    QMenu* descriptorMenu() const { return m_descriptorMenu; }
    QAction* noFocusMenuItem() const { return m_noFocusMenuItem; }
    QAction* sensitivityMenuItem(bool increase, bool fivefold) const;
    // The PDFs of the folder as Help items, the application's own help first.
    static void setupHelpMenu(QMenu* menu, const std::filesystem::path& folder);
    void applyKeyEquivalents(bool japaneseLayout);

    // Preferences window.
    QDialog* preferencesWindow();
    void showPreferences();
    void changeOpenPanelPref();
    void changeSwitchEditingPref();

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

    bool applicationOpenFile(const std::string& path) override;
    bool applicationShouldOpenUntitledFile() override { return true; }
    void applicationWillTerminate() override;

private:
    class KeyEquivalentValidator;
    void buildMainMenu();

    foundation::Ref<MiddleMan> m_middleMan;
    foundation::Ref<Configuration> m_configuration;
    QPointer<QDialog> m_preferencesWindow;
    QCheckBox* m_openPanelPrefButton = nullptr;
    QButtonGroup* m_switchEditingPrefMatrix = nullptr;
    QList<QMenu*> m_menus;
    std::unique_ptr<KeyEquivalentValidator> m_keyValidator;
    QAction* m_removeSelectedFilesMenuItem = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_keyMenu = nullptr;
    QMenu* m_scaleMenu = nullptr;
    QMenu* m_descriptorMenu = nullptr;
    QAction* m_noFocusMenuItem = nullptr;
    QAction* m_sensitivityIncreaseMenuItem = nullptr;
    QAction* m_sensitivityDecreaseMenuItem = nullptr;
    QAction* m_sensitivity5xIncreaseMenuItem = nullptr;
    QAction* m_sensitivity5xDecreaseMenuItem = nullptr;
    bool m_isTerminating = false;
    bool m_isOpeningFile = false;
};
