#pragma once
// The host program's delegate: it makes the process's one MiddleMan and one Configuration and
// answers them to the frameworks it hosts, keeps one shared file browser arrangement, opens and
// makes songs, builds the main menu, shows the effect editor panel for the song whose window is
// key (with the row chosen there), and turns recording errors that reach the main thread (events
// of subtype 111) into the notification "Notify a Recording error" that the recording windows follow.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QList>
#include <QPointer>

#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "UI/Application/ApplicationDelegate.h"
#include "UI/Events/Responder.h"

class Configuration;
class EffectEditor;
class EffectEditorWindow;
class HostDocument;
class LoopHostApplication;
class LoopModel;
class MiddleMan;
class QMenu;

class HostController : public ui::Responder, public ui::ApplicationDelegate {
public:
    // Once per process: preference defaults and texts.
    static void initialize();
    HostController();
    ~HostController() override;
    static HostController* shared();

    // The main menu: the program's, File, Edit and Window.
    void buildMainMenu();
    const QList<QMenu*>& mainMenu() const { return m_menus; }

    foundation::Object* configuration() override;
    foundation::Object* middleMan() override;
    // One file browser for the whole program.
    bool fileBrowserIsGlobal() const { return true; }
    // Places a recorded file in its song at the position in beats, as one undoable edit; an alert
    // naming the file and the reason when it cannot be read.
    void placeRecordedFile(const std::string& url, double beats, LoopModel* song);
    // The loop browser, given the Configuration of its previews and shown.
    void showFileBrowser();
    // The single-take recording window for the song, run modally; the take it records is
    // placed in the song when the window offers it.
    void showSingleTakeRecording(HostDocument* document);
    // The multi-take recording window over the song's loop range, run modally; the takes saved
    // with "add to the song" on are placed in the song when the window closes.
    void showMultiTakeRecording(HostDocument* document);
    // Every file handed over is the host's: one it cannot open is told, and not handed on.
    bool applicationOpenFile(const std::string& path) override;
    bool applicationShouldOpenUntitledFile() override { return true; }
    // With no song open after the launch, an untitled one.
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // A new untitled song, shown.
    foundation::Ref<HostDocument> newSong();
    // The song of the file, shown; null, after an alert naming the file and the reason, when it cannot be read.
    // A song already open is not read again: its window comes forward.
    foundation::Ref<HostDocument> openSong(const std::string& path);
    // The open song of the file (under whatever name), else null.
    HostDocument* documentOfFile(const std::string& path) const;
    // The effect editor panel shows the song's chosen row.
    void showEffects(HostDocument* document);
    EffectEditorWindow* effectsWindow() const;
    EffectEditor* effectEditor() const { return m_effects.get(); }
    // The panel follows the song whose window became key, and lets go of a closing one.
    void documentBecameKey(HostDocument* document);
    // Keeps a panel in step with what the host's documents do to its song: edits of effects, undo
    // and redo, and the row chosen in the song's window.
    static std::vector<foundation::ObserverToken> followSongs(EffectEditor* editor);
    void documentWillClose(HostDocument* document);

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, foundation::Object* sender) override;

private:
    HostDocument* keyDocument() const;
    void bringForwardOnceShown(const foundation::Ref<HostDocument>& song, int turnsLeft = 500);
    // The panel shows the song (its own editor windows come back, those of the song before go).
    void bindEffects(HostDocument* document);

    foundation::Ref<MiddleMan> m_middleMan;
    foundation::Ref<Configuration> m_configuration;
    foundation::Ref<EffectEditor> m_effects;
    QPointer<EffectEditorWindow> m_effectsWindow;
    std::vector<foundation::ObserverToken> m_effectObservers;
    QList<QMenu*> m_menus;
    foundation::ObserverToken m_recordingErrors;
    foundation::ObserverToken m_recordedFiles;
    // What the browser, search and recording interfaces ask of the program.
    std::unique_ptr<LoopHostApplication> m_loopHost;
    bool m_isTerminating = false;
};
