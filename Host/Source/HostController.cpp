/*
 * Runs the host program from launch to quit. The constructor creates the MiddleMan, the
 * Configuration and the effect editor and publishes the first two through HostServices;
 * applicationWillTerminate lets go of them in reverse. In between, menu items carry action strings
 * that performAction turns into calls, and effects and recording get an untitled song when no song
 * is current. The songs live in the shared DocumentController, which is searched anew for each
 * question about them. The one effect editor is bound to one song's model at a time and is kept in
 * step by notifications. Work that finishes later checks g_shared before it uses the host.
 */
#include "Host/HostController.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include "Document/LoopModel.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UndoManager.h"
#include "Host/HostApplicationInfo.h"
#include "Host/HostDocument.h"
#include "Host/HostNotifications.h"
#include "Host/HostSongPresenter.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MidiServices.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/EffectEditorWindow.h"
#include "Morvena/PresetPanels.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/DocumentController.h"
#include "UI/Documents/WindowController.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/FileInfoController.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/MultiTakeWindow.h"
#include "Verdanel/Recording/SingleTakeWindow.h"

namespace {

// Does not own the host. The constructor sets it and the destructor clears it, so a deferred
// callback can compare against it to learn whether its host still exists.
HostController* g_shared = nullptr;

// Maps text keys to the English words shown. A "%@" in a title is the place where alertAboutFile
// puts the file's name, so a reworded title has to keep it to go on naming the file.
const std::map<std::string, std::string>& englishTexts()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::map<std::string, std::string> texts {
        { "Master Effects", "Master Effects" },
        { "HOST_ADD_EFFECT", "Add Effect" },
        { "HOST_REMOVE_EFFECTS", "Remove Effects" },
        { "HOST_MOVE_EFFECT", "Move Effect" },
        { "HOST_CHANGE_PARAMETER", "Change Effect Parameter" },
        { "HOST_CHANGE_PRESET", "Change Effect Preset" },
        { "HOST_AUTOMATE_PARAMETER", "Automate Parameter" },
        { "HOST_UNAUTOMATE_PARAMETER", "Stop Automating Parameter" },
        { "HOST_RESET_EFFECTS", "Reset Effects" },
        { "HOST_REPLACE_SECTIONS", "Replace Sections" },
        { "HOST_SAVE_SONG", "Save Song" },
        { "HOST_OPEN_SONG", "Open Song" },
        { "HOST_ROWS_HINT",
            "Choose a row, then open its effects with Window \u203a Effects (Ctrl+E). Drop loops from the browser on "
            "a track to place them at the playhead." },
        { "HOST_LOOPS_COLUMN", "Loops" },
        { "HOST_ROW_COLUMN", "Row" },
        { "HOST_EFFECTS_COLUMN", "Effects" },
        { "HOST_OPEN_FAILED", "\u201c%@\u201d could not be opened" },
        { "HOST_OPENED_SILENT_OUTCOME", "The song is open; what it cannot read plays as silence." },
        { "HOST_ADD_RECORDING", "Add Recording" },
        { "HOST_PLAY", "Play" },
        { "HOST_STOP", "Stop" },
        { "HOST_ADD_LOOP", "Add Loop" },
        { "HOST_ADD_LOOPS", "Add Loops" },
        { "HOST_PLACE_FAILED", "\u201c%@\u201d could not be placed in the song" },
        { "HOST_SONG_CHANGED", "\u201c%@\u201d was changed by another program" },
        { "HOST_SONG_CHANGED_MESSAGE",
            "The file changed on disk after this window opened or last saved it. Saving replaces it with "
            "this window\u2019s song, and what the other program saved is lost." },
        { "HOST_SONG_GONE", "\u201c%@\u201d was moved or deleted" },
        { "HOST_SONG_GONE_MESSAGE",
            "The file is no longer where this window opened or last saved it. Saving writes this window\u2019s "
            "song there again." },
        { "HOST_CANCEL", "Cancel" },
        { "HOST_SAVE_ANYWAY", "Save Anyway" },
        { "HOST_SAVE_AGAIN", "Save Again" },
        { "HOST_SONG_SOUND_STOPPED", "\u201c%@\u201d stopped playing" },
        { "HOST_PREVIEW_SOUND_STOPPED", "The preview stopped playing" },
        { "HOST_SOUND_STOPPED_REASON",
            "The sound output went away: the audio server stopped, or the sound device was disconnected. Start "
            "the audio server again (or connect the device), then press Space to play." },
        { "HOST_RECORDING_KEPT", "A Recording Was Kept" },
    };
    return texts;
}

// The action string travels as the item's object name. For the host's own actions it has to be
// spelled exactly as in respondsToAction and performAction, colon included: "showEffects:" there
// is "showEffects:" here. An item given no shortcut gets an empty key sequence.
QAction* addItem(QMenu* menu, const char* title, const char* action, const QKeySequence& shortcut = {})
{
    QAction* item = menu->addAction(QString::fromUtf8(title));
    item->setObjectName(action);
    item->setShortcut(shortcut);
    return item;
}

// The program as the browser, search and recording interfaces see it.
class HostLoopApplication : public LoopHostApplication {
public:
    explicit HostLoopApplication(HostController& host)
        : m_host(host)
    {
    }
    // The host answers with the base type Object, hence the casts here and below. Both give null
    // once applicationWillTerminate has dropped the objects, so callers have to expect null after
    // that.
    Configuration* configuration() override { return dynamic_cast<Configuration*>(m_host.configuration()); }
    MiddleMan* middleMan() override { return dynamic_cast<MiddleMan*>(m_host.middleMan()); }
    bool fileBrowserIsGlobal() const override { return m_host.fileBrowserIsGlobal(); }
    // Documents of other types are skipped. The pointers are plain ones that keep no song alive,
    // so the list is for immediate use and not for storing.
    std::vector<LoopHostDocument*> documents() override
    {
        std::vector<LoopHostDocument*> songs;
        for (const auto& document : ui::DocumentController::shared().documents())
            if (auto* song = dynamic_cast<HostDocument*>(document.get()))
                songs.push_back(song);
        return songs;
    }
    LoopHostDocument* currentDocument() override
    {
        return dynamic_cast<HostDocument*>(ui::DocumentController::shared().currentDocument());
    }

private:
    // A plain reference is enough: the host owns this object through m_loopHost, so the host is
    // there for as long as this object is.
    HostController& m_host;
};

// An alert whose title names the file and whose text gives the reason, through the action boundary.
void alertAboutFile(const char* titleKey, const std::string& path, const std::string& reason)
{
    ui::ActionBoundary::Failure failure;
    failure.path = path;
    failure.reason = reason;
    failure.title = LocalizedString::forKey(titleKey);
    // Only the first "%@" is replaced, and only by the last part of the path: for
    // "/music/a/Tune.x" the title reads "Tune.x" between its quotation marks. A title without the
    // mark is shown as it stands.
    if (const auto at = failure.title.find("%@"); at != std::string::npos)
        failure.title.replace(at, 2, std::filesystem::path(path).filename().string());
    failure.action = failure.title;
    ui::ActionBoundary::reportModally(failure);
}

} // namespace

// The work sits in the initializer of a local static, which the language runs on the first call
// only. Calling this early and again from the constructor is therefore harmless, and the later
// call costs nothing.
void HostController::initialize()
{
    static const bool done = [] {
        LoopPreferences::initializeDefaults();
        LocalizedString::setTable({}, englishTexts());
        PresetPanels::install();
        return true;
    }();
    (void)done;
}

HostController::HostController()
{
    // The program owns its delegate outright: this count stands for that ownership.
    retain();
    initialize();
    MidiServices::current().OpenNullMidi();
    m_middleMan = MiddleMan::create();
    m_configuration = Configuration::create();
    // The Configuration gets its MiddleMan before either is published, so code that asks
    // HostServices for them finds the two already joined.
    m_configuration->setMiddleMan(m_middleMan.get());
    foundation::HostServices::setConfiguration(m_configuration.get());
    foundation::HostServices::setMiddleMan(m_middleMan.get());
    m_effects = EffectEditor::create();
    // The handlers behind these tokens hold the editor as a plain pointer, so the tokens are kept
    // to be removed before the editor is released.
    m_effectObservers = followSongs(m_effects.get());
    g_shared = this;
    // The factory is what lets newSong ask the DocumentController for an untitled document by type
    // name alone.
    ui::DocumentController::shared().registerDocumentType(
        HostDocument::kDocumentType, [] { return foundation::make<HostDocument>(); }, { HostDocument::kExtension });
    // A recording error reaches the main thread as an event; the recording windows follow the notification.
    m_recordingErrors = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [](const foundation::ApplicationEvent& event) { RecordingErrorEvent::postNotificationForEvent(event); });
    // The handler captures this host, so its token has to be removed before the host is gone; the
    // destructor does that.
    m_recordedFiles = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingAddAudioSourceNotification, {}, [this](const foundation::Notification& notification) {
            // File, start in beats and song must all be present with exactly these types, because
            // each lookup gives a pointer that is null otherwise. If one is missing the
            // notification is passed over and nothing is placed.
            const auto* url = notification.objectAs<LoopFileURL>();
            const auto* start = notification.userInfoValue<double>(kRecordingSectionStartKey);
            const auto* song = notification.userInfoValue<foundation::Ref<LoopModel>>(kRecordingModelKey);
            if (url && start && song)
                placeRecordedFile(url->url(), *start, song->get());
        });
    m_loopHost = std::make_unique<HostLoopApplication>(*this);
    LoopHostApplication::setShared(m_loopHost.get());
}

// Tears down whatever a quit has not already torn down, then takes back each thing the constructor
// or buildMainMenu registered elsewhere.
HostController::~HostController()
{
    if (!m_isTerminating)
        applicationWillTerminate();
    m_recordingErrors.remove();
    m_recordedFiles.remove();
    // Another object may have been made the shared one since; it is then left in place. The menus
    // and g_shared below are treated the same way.
    if (LoopHostApplication::shared() == m_loopHost.get())
        LoopHostApplication::setShared(nullptr);
    // The application has to let go of the menus before they are deleted, or it would be left with
    // pointers to deleted objects.
    if (auto* application = ui::Application::shared(); application && application->mainMenu() == m_menus)
        application->setMainMenu({});
    qDeleteAll(m_menus);
    if (g_shared == this)
        g_shared = nullptr;
}

HostController* HostController::shared() { return g_shared; }

// The caller owns the returned tokens and has to remove them before the editor goes, since the
// handlers keep only its bare pointer.
std::vector<foundation::ObserverToken> HostController::followSongs(EffectEditor* editor)
{
    std::vector<foundation::ObserverToken> observers;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // One handler serves effect edits, undo and redo. It does not look at which song sent the
    // notification, so a change in another song reloads the outline too.
    auto reload = [editor](const foundation::Notification&) {
        ui::ActionBoundary::perform("Follow Song", editor->window(), [editor] { editor->reloadOutline(); });
    };
    for (const char* name : { HostDidChangeEffectsNotification, foundation::UndoManager::kDidUndoChangeNotification,
             foundation::UndoManager::kDidRedoChangeNotification })
        observers.push_back(center.addObserver(name, {}, reload));
    // The row chosen in a song's window is the panel's row.
    observers.push_back(
        center.addObserver(HostDidChooseRowNotification, {}, [editor](const foundation::Notification& notification) {
            // Row choices arrive from all songs. The sender is compared by address with the model
            // in the panel, so choosing a row in a second song's window does not move the panel
            // off the first.
            LoopModel* song = editor->model();
            if (!song || notification.object() != static_cast<const void*>(song))
                return;
            // With no row selected the panel falls back to the master row, so it is not left on a
            // row that is no longer chosen.
            ui::ActionBoundary::perform("Choose Row", editor->window(),
                [&] { editor->bindToRow(song->firstSelectedRow() ? song->firstSelectedRow() : song->masterRow()); });
        }));
    return observers;
}

foundation::Object* HostController::configuration() { return m_configuration.get(); }

foundation::Object* HostController::middleMan() { return m_middleMan.get(); }

void HostController::showFileBrowser()
{
    FileBrowser* browser = FileBrowser::sharedFileBrowser();
    // Handed over at every opening and before the window shows, so the browser has its
    // Configuration from the moment it appears.
    browser->setConfiguration(m_configuration.get());
    browser->showWindow();
}

// Menus are created in the order in which they are to stand in the bar. Without a ui::Application
// they are still built and can be read through mainMenu, but they are attached to nothing.
void HostController::buildMainMenu()
{
    // A second call would add every menu again, so a filled list ends it here.
    if (!m_menus.isEmpty())
        return;
    auto menu = [this](const char* title) {
        // The menu has no parent widget; m_menus is its owner, and the destructor deletes what is
        // in that list. A menu made without this helper would be neither shown nor deleted.
        auto* created = new QMenu(QString::fromUtf8(title));
        m_menus.append(created);
        return created;
    };
    QMenu* program = menu(HostApplicationInfo::kProgramName);
    addItem(program, "Quit", "terminate:", QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* file = menu("&File");
    addItem(file, "New", "newDocument:", QKeySequence(Qt::CTRL | Qt::Key_N));
    addItem(file, "Open\u2026", "openDocument:", QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    addItem(file, "Save", "saveDocument:", QKeySequence(Qt::CTRL | Qt::Key_S));
    addItem(file, "Save As\u2026", "saveDocumentAs:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    addItem(file, "Close", "performClose:", QKeySequence(Qt::CTRL | Qt::Key_W));
    QMenu* edit = menu("&Edit");
    addItem(edit, "Undo", "undo:", QKeySequence(Qt::CTRL | Qt::Key_Z));
    addItem(edit, "Redo", "redo:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // The song of the key window plays and stops, with its effects as they are edited.
    QMenu* song = menu("&Song");
    addItem(song, "Play", "togglePlaying:", QKeySequence(Qt::Key_Space));
    // What the loop browser does with the file or folder chosen in it.
    QMenu* loops = menu("&Loops");
    addItem(loops, "Add to Favorites", "addFavorite:", QKeySequence(Qt::CTRL | Qt::Key_D));
    addItem(loops, "Remove from Favorites", "removeFavorite:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    addItem(loops, "Show in File Manager", "revealInFileViewer:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    addItem(loops, "Open in Loop Utility", "openInEditor:");
    addItem(loops, "Replace Selected Loops", "replaceSelectedLoops:");
    loops->addSeparator();
    addItem(loops, "File Information", "showFileInformation:", QKeySequence(Qt::CTRL | Qt::Key_I));
    // Recording into the song whose window is key.
    QMenu* record = menu("&Record");
    addItem(record, "Record a Take\u2026", "showSingleTakeRecording:", QKeySequence(Qt::CTRL | Qt::Key_R));
    // Ctrl+Shift+R is the browser's "Show in File Manager".
    addItem(record, "Record Takes over the Loop\u2026",
        "showMultiTakeRecording:", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    QMenu* window = menu("&Window");
    addItem(window, "Effects", "showEffects:", QKeySequence(Qt::CTRL | Qt::Key_E));
    addItem(window, "Loop Browser", "showFileBrowser:", QKeySequence(Qt::CTRL | Qt::Key_B));
    if (auto* application = ui::Application::shared()) {
        application->setMainMenu(m_menus);
        for (QMenu* each : m_menus)
            ui::Application::connectMenu(each);
    }
}

void HostController::applicationDidFinishLaunching()
{
    // A launch whose songs could not be opened (each told) shows an untitled song, as a launch
    // without songs does: the program never runs on without a window to quit it from.
    if (ui::DocumentController::shared().documents().empty())
        newSong();
    // A recording whose program ended without warning (this one, killed) is made a file of its
    // own at the next start, and the user is told where.
    const std::string kept
        = RecordingWindowPresenter::recoverInterruptedRecordings(RecordingWindowPresenter::defaultDestinationFolder());
    // An empty text means there is nothing to tell, and the launch goes on without an alert.
    // Otherwise the text itself becomes the message.
    if (!kept.empty()) {
        ui::AlertRequest alert;
        alert.style = ui::AlertRequest::Style::Informational;
        alert.title = LocalizedString::forKey("HOST_RECORDING_KEPT");
        alert.message = kept;
        ui::DialogService::current().runModalAlert(alert);
    }
}

// Also called by the destructor, so it has to work once and do nothing after that. The order of
// the steps goes from the users of the engine down to the engine's own objects.
void HostController::applicationWillTerminate()
{
    if (m_isTerminating)
        return;
    // Set before any teardown, so that a call arriving while the steps below are running returns
    // at once.
    m_isTerminating = true;
    if (m_configuration)
        m_configuration->stopTransport();
    // Removed first, because closing windows and unbinding the model could otherwise still reach
    // handlers that work on the editor.
    for (foundation::ObserverToken& observer : m_effectObservers)
        observer.remove();
    if (m_effects) {
        // The units' own windows close while the editor still has its model; only then is the
        // model taken away.
        m_effects->closeCustomUIWindows();
        m_effects->bindToModel(nullptr);
    }
    // The window was built around a plain pointer to the editor, so it goes before the editor is
    // released. If it was never made or is already gone, the QPointer gives null and the delete
    // does nothing.
    delete m_effectsWindow.data();
    m_effects = nullptr;
    // Cleared before the two references are dropped, so that nothing can fetch the objects from
    // there while they are being released. The Configuration goes before the MiddleMan it was
    // given.
    foundation::HostServices::clear();
    m_configuration = nullptr;
    m_middleMan = nullptr;
}

// Null when no document is current and also when the current one is not a song, so callers have to
// handle both alike.
HostDocument* HostController::keyDocument() const
{
    return dynamic_cast<HostDocument*>(ui::DocumentController::shared().currentDocument());
}

foundation::Ref<HostDocument> HostController::newSong()
{
    foundation::Ref<ui::Document> made
        = ui::DocumentController::shared().openUntitledDocumentOfType(HostDocument::kDocumentType, true);
    foundation::Ref<HostDocument> song(dynamic_cast<HostDocument*>(made.get()));
    // The result is null when the controller could not supply a song. Callers pass it on to
    // methods that return on null.
    if (song)
        song->makeCurrent();
    return song;
}

// Compares files, not spellings. When both files exist their identity on disk decides; when either
// is missing, the cleaned-up paths are compared instead.
HostDocument* HostController::documentOfFile(const std::string& path) const
{
    // The same file under another name (a link, "..", another spelling of the folder) is the same song.
    struct stat wanted { };
    // stat follows symbolic links, so a link to a song yields the numbers of the song file itself.
    const bool exists = ::stat(path.c_str(), &wanted) == 0;
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist: "/music/x/../Tune" becomes
    // "/music/Tune" even if that file has been deleted.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    for (const auto& document : ui::DocumentController::shared().documents()) {
        auto* song = dynamic_cast<HostDocument*>(document.get());
        // An untitled song has no file to compare, and a closed one may still be in the list but
        // must not be offered as open.
        if (!song || song->fileName().empty() || song->isClosed())
            continue;
        struct stat open { };
        if (exists && ::stat(song->fileName().c_str(), &open) == 0) {
            // Inode numbers repeat between file systems, so the device has to match too: inode 12
            // on device 1 and inode 12 on device 2 are different files.
            if (open.st_dev == wanted.st_dev && open.st_ino == wanted.st_ino)
                return song;
        } else if (!error && std::filesystem::weakly_canonical(song->fileName(), error) == canonical && !error) {
            return song;
        }
    }
    return nullptr;
}

// Looks again every 20 ms until all visible windows are exposed. The default of 500 turns gives
// 500 x 20 ms, about ten seconds; at 0 turns it stops waiting and brings the song forward anyway,
// so a window that never appears cannot keep this going.
void HostController::bringForwardOnceShown(const foundation::Ref<HostDocument>& song, int turnsLeft)
{
    // Windows opened just before it (the songs before it on the command line) may not be on the
    // screen yet, and the desktop puts a window in front as it appears: the song comes forward
    // again once every window of the program is there.
    foundation::MainThread::post([this, song, turnsLeft] {
        // The lambda holds the song by a Ref, so the song can be asked whether it is closed. The
        // host is held only as a bare pointer, so it is compared with g_shared before any member
        // is used.
        if (song->isClosed() || g_shared != this)
            return;
        bool allShown = true;
        // A visible window counts as shown only once the windowing system reports it exposed.
        // Hidden windows are not waited for.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && (!window->windowHandle() || !window->windowHandle()->isExposed()))
                allShown = false;
        if (!allShown && turnsLeft > 0) {
            QTimer::singleShot(20, [this, song, turnsLeft] { bringForwardOnceShown(song, turnsLeft - 1); });
            return;
        }
        song->showWindows();
    });
}

foundation::Ref<HostDocument> HostController::openSong(const std::string& path)
{
    // A song already open is not read a second time: its window comes forward, edits and all, so
    // that no stale copy of it can be saved over the other.
    if (foundation::Ref<HostDocument> open { documentOfFile(std::filesystem::absolute(path).string()) }) {
        // A minimized window is restored first, so that the user sees the song that was asked for.
        for (const auto& controller : open->windowControllers())
            if (controller->isWindowLoaded() && controller->window()->isMinimized())
                controller->window()->showNormal();
        open->showWindows();
        bringForwardOnceShown(open);
        open->makeCurrent();
        ui::DocumentController::shared().noteNewRecentDocument(open->fileName());
        return open;
    }
    foundation::Ref<HostDocument> song = foundation::make<HostDocument>();
    // Reading comes before the document is registered or given a window. When it fails, the Ref
    // drops the half-read song and the open documents are left as they were.
    try {
        // Made absolute so that the song's file name does not depend on the working directory at a
        // later save.
        song->readSong(std::filesystem::absolute(path).string());
    } catch (const std::exception& failure) {
        alertAboutFile("HOST_OPEN_FAILED", path, failure.what());
        return nullptr;
    }
    auto& documents = ui::DocumentController::shared();
    // An untouched untitled song gives way to the song opened.
    std::vector<foundation::Ref<ui::Document>> untouched;
    // Gathered before the opened song joins the list, so it cannot be among them. They are closed
    // only at the very end, which keeps a song on screen throughout and avoids changing the list
    // while it is walked; the Refs keep each one alive until its close has returned.
    for (const auto& document : documents.documents())
        if (document->fileName().empty() && !document->isDocumentEdited())
            untouched.push_back(document);
    documents.addDocument(song.get());
    song->makeWindowControllers();
    song->showWindows();
    documents.noteNewRecentDocument(song->fileName());
    // The song is open whatever its engine meets (a loop file gone since it was read): the failure
    // is told, and the next activation builds the engine anew.
    if (std::optional<ui::ActionBoundary::Failure> failure
        = ui::ActionBoundary::attempt("Open", [&] { song->makeCurrent(); })) {
        // attempt hands the failure back without showing it, which leaves room to add that the
        // song did open. No failure means an empty optional and no alert.
        failure->outcome = LocalizedString::forKey("HOST_OPENED_SILENT_OUTCOME");
        ui::ActionBoundary::reportModally(*failure);
    }
    for (const auto& document : untouched)
        document->close();
    return song;
}

// The song is identified by the address of its model, looked up among the open documents.
void HostController::placeRecordedFile(const std::string& url, double beats, LoopModel* song)
{
    HostDocument* document = nullptr;
    for (const auto& each : ui::DocumentController::shared().documents())
        if (auto* candidate = dynamic_cast<HostDocument*>(each.get()); candidate && candidate->model() == song)
            document = candidate;
    // The song may have been closed since the recording began; then there is nowhere to place the
    // file, and nothing more is done with it here.
    if (!document)
        return;
    try {
        foundation::Ref<AudioSource> source
            = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(url, false);
        // A null source is turned into an exception so that it ends in the same alert as an error
        // thrown while loading or placing.
        if (!source)
            throw std::runtime_error("the file is not a sound file");
        document->performAddRecordedSource(source.get(), beats);
    } catch (const std::exception& failure) {
        alertAboutFile("HOST_PLACE_FAILED", url, failure.what());
    }
}

namespace {

// The window of the song the recording window opens over.
QWidget* keyWindow()
{
    // Null when there is no application, no key window or a window not loaded yet; the recording
    // window then opens without a parent.
    ui::WindowController* key = ui::Application::shared() ? ui::Application::shared()->keyWindowController() : nullptr;
    return key && key->isWindowLoaded() ? key->window() : nullptr;
}

} // namespace

void HostController::showSingleTakeRecording(HostDocument* document)
{
    if (!document)
        return;
    document->makeCurrent();
    // The window is a local object, so it lasts only as long as this call. That fits because
    // showWindow runs modally and returns when the recording window is finished with.
    SingleTakeWindow window(document->model(), {}, keyWindow());
    window.showWindow();
}

void HostController::showMultiTakeRecording(HostDocument* document)
{
    if (!document)
        return;
    document->makeCurrent();
    MultiTakeWindow window(document->model(), RecordingWindowPresenter::defaultDestinationFolder(), keyWindow());
    window.showWindow();
}

bool HostController::applicationOpenFile(const std::string& path)
{
    openSong(path);
    return true;
}

// A null document unbinds the panel. This needs m_effects, which no longer exists after
// applicationWillTerminate.
void HostController::bindEffects(HostDocument* document)
{
    LoopModel* song = document ? document->model() : nullptr;
    // The same song again must not go further, or each change of focus would close the unit
    // windows the user has open.
    if (m_effects->model() == song)
        return;
    // Another song's units are no longer in the engine: its editor windows go, to come back with it.
    m_effects->closeCustomUIWindows();
    m_effects->bindToModel(song);
}

void HostController::showEffects(HostDocument* document)
{
    if (!document)
        return;
    document->makeCurrent();
    // Made on first use. The QPointer turns null if the window is destroyed, so the next call
    // makes another instead of using a dead one.
    if (!m_effectsWindow)
        m_effectsWindow = new EffectEditorWindow(m_effects.get());
    bindEffects(document);
    m_effects->openEditor();
}

EffectEditorWindow* HostController::effectsWindow() const { return m_effectsWindow.data(); }

void HostController::documentBecameKey(HostDocument* document)
{
    // A hidden panel is not rebound when songs change focus; showEffects binds it to the right
    // song when it is next opened.
    if (m_effects && m_effectsWindow && m_effectsWindow->isVisible())
        bindEffects(document);
}

void HostController::documentWillClose(HostDocument* document)
{
    // Only the song in the panel matters here. It is unbound while its model still exists, so the
    // editor is not left pointing at a closed song.
    if (m_effects && m_effects->model() == document->model())
        bindEffects(nullptr);
}

// Has to name the same eight actions as the branches of performAction. Others in the menus, such
// as "saveDocument:" or "undo:", are answered with false here.
bool HostController::respondsToAction(std::string_view action) const
{
    return action == "newDocument:" || action == "openDocument:" || action == "terminate:" || action == "showEffects:"
        || action == "showFileBrowser:" || action == "showFileInformation:" || action == "showSingleTakeRecording:"
        || action == "showMultiTakeRecording:";
}

// An action that matches no branch does nothing.
void HostController::performAction(std::string_view action, foundation::Object*)
{
    if (action == "newDocument:") {
        newSong();
    } else if (action == "openDocument:") {
        ui::OpenPanelRequest request;
        request.title = LocalizedString::forKey("HOST_OPEN_SONG");
        request.fileTypes = { HostDocument::kExtension };
        request.fileKind = "Songs";
        ui::WindowController* key
            = ui::Application::shared() ? ui::Application::shared()->keyWindowController() : nullptr;
        // The answer may come long after this method has returned, so the callback captures
        // nothing and asks shared() again for each path. If the host has gone by then, the
        // remaining files are passed over.
        ui::DialogService::current().beginOpenPanel(request, key && key->isWindowLoaded() ? key->window() : nullptr,
            [](int answer, std::vector<std::string> paths) {
                // Any answer other than OK, such as a cancelled panel, opens nothing.
                if (answer != ui::kPanelOKButton)
                    return;
                for (const std::string& path : paths)
                    if (HostController* host = shared())
                        host->openSong(path);
            });
    } else if (action == "terminate:") {
        if (auto* application = ui::Application::shared())
            application->terminate();
    } else if (action == "showEffects:") {
        // Effects and both recording actions need a song, so each makes an untitled one when none
        // is current. Should that fail as well, the method called returns on null.
        HostDocument* document = keyDocument();
        if (!document)
            document = newSong().get();
        showEffects(document);
    } else if (action == "showFileBrowser:") {
        showFileBrowser();
    } else if (action == "showSingleTakeRecording:") {
        HostDocument* document = keyDocument();
        if (!document)
            document = newSong().get();
        showSingleTakeRecording(document);
    } else if (action == "showMultiTakeRecording:") {
        HostDocument* document = keyDocument();
        if (!document)
            document = newSong().get();
        showMultiTakeRecording(document);
    } else if (action == "showFileInformation:") {
        // The file the browser is previewing.
        if (m_configuration)
            FileInfoController::sharedController().showInfoForAudioSource(m_configuration->preview().get());
    }
}
