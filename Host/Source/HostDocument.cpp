/*
 * Ties one song model to its file, its windows, its undo history and the shared engine. Reading
 * and writing a song both record what the file was, so that a later save can tell whether the disk
 * changed in between. Undoable changes run through edit(), which counts and names the gesture,
 * while the code inside registers the inverse; effect changes then post a notification about the
 * model. The engine holds one current model: makeCurrent() hands it this song, and isCurrent()
 * decides whether a section change or a parameter value is passed on to it. While the song is not
 * playing, its position lives in m_playhead, because the engine's own playhead also serves
 * previews.
 */
#include "Host/HostDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <thread>

#include <QMainWindow>

#include "Document/AudioSection.h"
#include "Document/Envelope.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopPattern.h"
#include "Document/LoopPatternSelectedAudioSectionsEnumerator.h"
#include "Document/LoopRow.h"
#include "Document/RowInstance.h"
#include "Document/SongArchive.h"
#include "Foundation/ByteDigest.h"
#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ReplacementFile.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Host/HostController.h"
#include "Host/HostNotifications.h"
#include "Host/HostWindowController.h"
#include "Middleman/Configuration.h"
#include "Middleman/MatchMaker.h"
#include "Morvena/EffectUtilities.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/FileURLUtilities.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/MenuItem.h"
#include "Zeltrix/CException.h"
#include "Zeltrix/CURL.h"

using foundation::Ref;

namespace {

// Where a test names a file in the variable, the program holds here while that file exists, having
// made the file's name with ".held" after it: the test changes the world at this very step.
void holdForTest(const char* variable)
{
    // Without the variable, with an empty value or with a name that does not exist, the call
    // returns at once, so normal runs pass straight through.
    const char* hold = std::getenv(variable);
    if (!hold || !*hold || !std::filesystem::exists(hold))
        return;
    // The marker is made before the wait begins: it tells the test that the program has arrived.
    // Failing to create it does not prevent the wait.
    std::FILE* held = std::fopen((std::string(hold) + ".held").c_str(), "w");
    if (held)
        std::fclose(held);
    // The calling thread sleeps in steps of 10 ms until the test deletes its file; nothing else
    // ends the loop.
    while (std::filesystem::exists(hold))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Larger files are no songs of this program.
constexpr std::uintmax_t kMaximumSongFileSize = 256 * 1024 * 1024;

// Does not return, so a failed check in readFile() can call it without a return of its own.
[[noreturn]] void cannotRead(const std::string& reason) { throw foundation::Exception("SongReadException", reason); }

// The song file's bytes, and what the file was when they were read.
std::vector<std::uint8_t> readFile(const std::string& path, struct stat* read = nullptr)
{
    // Opened without waiting (a named pipe would hold the window until another program wrote to
    // it), and then refused when it is no file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // errno is read straight after the failed call, before another call can overwrite it.
    if (fd < 0)
        cannotRead(std::strerror(errno));
    // Set up once the descriptor is valid, this closes it on a normal return and on each throw
    // below.
    const foundation::ScopeExit closeFile([fd] { ::close(fd); });
    struct stat status { };
    // The open descriptor is examined, not the path, so type, size and identity belong to the very
    // file that is read even if the name is pointed elsewhere meanwhile.
    if (::fstat(fd, &status) != 0)
        cannotRead(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        cannotRead("it is not a file");
    // Checked before the buffer is allocated, so an enormous file costs no memory. Exactly
    // 268,435,456 bytes still pass; one more is refused.
    if (std::uintmax_t(status.st_size) > kMaximumSongFileSize)
        cannotRead("the file is too large to be a song");
    std::vector<std::uint8_t> bytes(std::size_t(status.st_size));
    std::size_t done = 0;
    // One read may deliver less than was asked for. With 10,000 bytes wanted and 4,096 delivered,
    // the next round asks for 5,904 at offset 4,096. A call interrupted by a signal is simply
    // repeated.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            cannotRead(std::strerror(errno));
        // The end came earlier than the size promised: the file was shortened after fstat().
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    // Cuts off the zero bytes that were never filled when the file shrank. A file that grew is
    // read up to the size first seen.
    bytes.resize(done);
    // The status is from before the read, so a write that came later shows up as a difference in
    // the next comparison.
    if (read)
        *read = status;
    return bytes;
}

// Both parts must agree: two writes within the same second can differ in the nanoseconds alone.
bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The selected sections of a pattern with the row instances they lie in.
std::vector<std::pair<Ref<AudioSection>, Ref<RowInstance>>> selectedSections(LoopPattern* pattern)
{
    // The result is a list of its own holding references, so callers can remove and add sections
    // without disturbing the walk. A null pattern gives an empty list, and a section whose owner
    // is no row instance is left out.
    std::vector<std::pair<Ref<AudioSection>, Ref<RowInstance>>> sections;
    if (!pattern)
        return sections;
    Ref<LoopPatternSelectedAudioSectionsEnumerator> walk = LoopPatternSelectedAudioSectionsEnumerator::create(pattern);
    while (Ref<SequencedObject> object = walk->nextObject())
        if (auto* section = dynamic_cast<AudioSection*>(object.get()))
            if (auto* rowInstance = dynamic_cast<RowInstance*>(section->owner()))
                sections.emplace_back(Ref<AudioSection>(section), Ref<RowInstance>(rowInstance));
    return sections;
}

} // namespace

// Starts an untitled song with one pattern and kUntitledRowCount rows named from "Track 1"
// upwards. The rows are made directly on the model, outside edit(), so no undo step is registered
// here for them.
HostDocument::HostDocument()
    : m_model(LoopModel::create(this))
{
    setFileType(kDocumentType);
    m_model->createPattern("Main", 0);
    for (int i = 0; i < kUntitledRowCount; ++i)
        m_model->createRowWithName("Track " + std::to_string(i + 1), std::uint32_t(i));
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Listens to this document's own undo manager. edit() leaves the change count alone during
    // undo and redo, so these two observers move it: down after an undo, up after a redo.
    m_undoObserver = center.addObserver(
        foundation::UndoManager::kDidUndoChangeNotification, undoManager(), [this](const foundation::Notification&) {
            // The undo count has moved, so the remembered number could now match a different
            // group; -1 matches none.
            m_countedGroup = -1;
            updateChangeCount(kChangeUndone);
        });
    m_redoObserver = center.addObserver(
        foundation::UndoManager::kDidRedoChangeNotification, undoManager(), [this](const foundation::Notification&) {
            m_countedGroup = -1;
            updateChangeCount(kChangeDone);
        });
    // Registered without a particular sender, so it also hears about other songs;
    // soundOutputStopped() sorts those out.
    m_soundObserver = center.addObserver(MiddleManSoundOutputStoppedNotification, {},
        [this](const foundation::Notification& notification) { soundOutputStopped(notification); });
}

// The observers' closures hold a bare pointer to this document, so they are removed before it
// goes.
HostDocument::~HostDocument()
{
    m_undoObserver.remove();
    m_redoObserver.remove();
    m_soundObserver.remove();
    // Other references may keep the model alive longer than the document. Its back pointer is
    // cleared unless it already names another document.
    if (m_model && m_model->document() == this)
        m_model->setDocument(nullptr);
}

// Everything that depends on the file's contents happens before the present song is touched: if
// reading or decoding throws, the document keeps its old model, name and undo history.
void HostDocument::readSong(const std::string& opened)
{
    MAIN_THREAD;
    // A song opened through a link is the song the link names: saved there, and known by its name.
    const std::string path = foundation::ReplacementFile::fileBehindLinks(opened).string();
    // What a save of the song that was killed left beside it goes now.
    foundation::ReplacementFile::removeStaleTemporaryFiles(path);
    struct stat status { };
    // The status comes from the same open file as the bytes, so the recorded identity and digest
    // describe one and the same file.
    const std::vector<std::uint8_t> bytes = readFile(path, &status);
    Ref<LoopModel> song = SongArchive::songWithData(bytes);
    if (!song)
        throw foundation::Exception("SongReadException", "the file holds no song");
    // The old song's editor windows close and the engine lets go of it while m_model still names
    // it; isCurrent() compares with m_model and would answer for the new song after the swap.
    EffectUtilities::hideCustomEffectWindows(m_model.get());
    if (isCurrent())
        if (Configuration* host = configuration())
            host->releaseCurrentModel();
    m_model->setDocument(nullptr);
    m_model = song;
    m_model->setDocument(this);
    m_playhead = 0.0;
    setFileName(path);
    m_diskState
        = DiskState { path, status.st_dev, status.st_ino, status.st_size, status.st_mtim, foundation::digestOf(bytes) };
    // Recorded actions hold rows, effects and sections of the song just replaced, and would change
    // objects that no longer belong to this document.
    undoManager()->removeAllActions();
    updateChangeCount(kChangeCleared);
}

// The song is archived completely in memory before the file is written. If archiving or writing
// throws, the name, the disk state and the edited mark stay as they were.
void HostDocument::writeSong(const std::string& named)
{
    MAIN_THREAD;
    const std::string path = foundation::ReplacementFile::fileBehindLinks(named).string();
    const std::vector<std::uint8_t> bytes = SongArchive::archivedData(*m_model);
    foundation::PropertyListSerialization::writeFileAtomically(path, bytes.data(), bytes.size());
    struct stat status { };
    // Taken after the write, since a replaced file can have a new inode as well as a new size and
    // time. If the status cannot be had, the state is dropped and diskChange() reports None until
    // the next read or save.
    if (::stat(path.c_str(), &status) == 0)
        m_diskState = DiskState { path, status.st_dev, status.st_ino, status.st_size, status.st_mtim,
            foundation::digestOf(bytes) };
    else
        m_diskState.reset();
    setFileName(path);
    updateChangeCount(kChangeCleared);
}

// Tells whether the file differs from what this document last read or wrote. The cheap status
// comparison comes first; the contents are read and digested when it does not settle the matter.
HostDocument::DiskChange HostDocument::diskChange()
{
    MAIN_THREAD;
    // With no recorded state, or one for another path, there is nothing to compare with. This is
    // the case in saveAs(), which sets a new name before it saves.
    if (!m_diskState || m_diskState->path != fileName())
        return DiskChange::None;
    struct stat status { };
    // Gone means that the name or a folder on its path is missing. Other errors, such as a denied
    // permission, count as no change and leave it to the write to fail with its own reason.
    if (::stat(fileName().c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DiskChange::Gone : DiskChange::None;
    // Device, inode, size and modification time must all match to skip reading the file.
    if (status.st_dev == m_diskState->device && status.st_ino == m_diskState->inode
        && status.st_size == m_diskState->size && sameTime(status.st_mtim, m_diskState->modified))
        return DiskChange::None;
    // The file was touched, copied back or rewritten: only other bytes are a change.
    std::vector<std::uint8_t> bytes;
    // A file that differs in its status and cannot be read counts as changed, so the user is asked
    // rather than the file silently replaced.
    try {
        bytes = readFile(fileName(), &status);
    } catch (const std::exception&) {
        return DiskChange::Changed;
    }
    if (foundation::digestOf(bytes) != m_diskState->digest || off_t(bytes.size()) != m_diskState->size)
        return DiskChange::Changed;
    // The bytes are the same, so the new identity is remembered and the next check takes the quick
    // way. After a mere touch, for example, the time differs, the digest agrees, and the new time
    // is stored. The size was just found equal.
    m_diskState->device = status.st_dev;
    m_diskState->inode = status.st_ino;
    m_diskState->modified = status.st_mtim;
    return DiskChange::None;
}

// Builds the question without showing it. A change other than Gone gets the wording for a changed
// file.
ui::AlertRequest HostDocument::diskChangePrompt(const std::string& name, DiskChange change)
{
    auto text = [&name](const char* key) {
        std::string made = LocalizedString::forKey(key);
        // Puts the song's name in place of the first "%@"; a text without that mark stays as it
        // is.
        if (const auto at = made.find("%@"); at != std::string::npos)
            made.replace(at, 2, name);
        return made;
    };
    ui::AlertRequest question;
    question.style = ui::AlertRequest::Style::Warning;
    const bool gone = change == DiskChange::Gone;
    question.title = text(gone ? "HOST_SONG_GONE" : "HOST_SONG_CHANGED");
    question.message = text(gone ? "HOST_SONG_GONE_MESSAGE" : "HOST_SONG_CHANGED_MESSAGE");
    // Only an explicit choice writes over what another program or window saved.
    question.defaultButton = LocalizedString::forKey("HOST_CANCEL");
    question.alternateButton = LocalizedString::forKey(gone ? "HOST_SAVE_AGAIN" : "HOST_SAVE_ANYWAY");
    // Cancelling returns the same value as the default button, which mayWriteOverDisk() takes as a
    // refusal.
    question.cancelReturn = ui::kAlertDefaultReturn;
    return question;
}

// Answers true without asking when the disk is unchanged; otherwise the alternate button alone
// permits the write.
bool HostDocument::mayWriteOverDisk()
{
    const DiskChange change = diskChange();
    if (change == DiskChange::None)
        return true;
    const ui::AlertRequest question = diskChangePrompt(std::filesystem::path(fileName()).filename().string(), change);
    return ui::DialogService::current().runModalAlert(question) == ui::kAlertAlternateReturn;
}

void HostDocument::makeWindowControllers()
{
    MAIN_THREAD;
    Ref<HostWindowController> controller = HostWindowController::create();
    addWindowController(controller.get());
}

// The song is made current before the controller hears of it. If makeCurrent() throws, the
// controller is not told.
void HostDocument::becomeKey()
{
    MAIN_THREAD;
    makeCurrent();
    if (HostController* host = HostController::shared())
        host->documentBecameKey(this);
}

void HostDocument::showEffects()
{
    MAIN_THREAD;
    if (HostController* host = HostController::shared())
        host->showEffects(this);
}

// The order matters: the controller is told while the song is still whole, the editor windows
// close before the engine lets go of the units they show, and the base class closes last.
void HostDocument::close()
{
    MAIN_THREAD;
    if (HostController* host = HostController::shared())
        host->documentWillClose(this);
    EffectUtilities::hideCustomEffectWindows(m_model.get());
    if (isCurrent())
        if (Configuration* host = configuration())
            host->releaseCurrentModel();
    ui::Document::close();
}

// The three names here must match those handled in performAction(); the rest is left to the base
// class in both.
bool HostDocument::respondsToAction(std::string_view action) const
{
    MAIN_THREAD;
    return action == "saveDocument:" || action == "saveDocumentAs:" || action == "togglePlaying:"
        || ui::Document::respondsToAction(action);
}

void HostDocument::performAction(std::string_view action, foundation::Object* sender)
{
    MAIN_THREAD;
    if (action == "saveDocument:")
        saveDocument();
    else if (action == "saveDocumentAs:")
        saveAs();
    else if (action == "togglePlaying:")
        isPlaying() ? stopTransport(sender) : startTransport(sender);
    else
        ui::Document::performAction(action, sender);
}

std::string HostDocument::titleForMenuItem(const ui::MenuItem& item)
{
    MAIN_THREAD;
    if (item.action() == "togglePlaying:")
        return LocalizedString::forKey(isPlaying() ? "HOST_STOP" : "HOST_PLAY");
    return ui::Document::titleForMenuItem(item);
}

// Returns true when the song has reached the disk. A refused prompt, a cancelled panel and a
// failed write give false; a write failure is reported here and its exception goes no further.
bool HostDocument::saveDocument()
{
    if (fileName().empty()) {
        saveAs();
        // saveAs() returns nothing, so success is read from its traces: a name was set and no
        // edits are pending. It calls back into this method with a name set, so the nesting ends
        // there.
        return !fileName().empty() && !isDocumentEdited();
    }
    if (!mayWriteOverDisk())
        return false;
    try {
        writeSong(fileName());
        return true;
    } catch (const std::exception& error) {
        ui::ActionBoundary::Failure failure;
        failure.action = "Save";
        failure.path = fileName();
        failure.reason = error.what();
        failure.title = "\u201c" + std::filesystem::path(fileName()).filename().string() + "\u201d could not be saved";
        failure.outcome = "The song is unchanged on disk; your edits are kept.";
        ui::ActionBoundary::reportModally(failure);
        return false;
    }
}

// The chosen name is put in place first and the ordinary save does the rest, including the disk
// check when the choice is the file already open.
void HostDocument::saveAs()
{
    ui::OpenPanelRequest request;
    request.title = LocalizedString::forKey("HOST_SAVE_SONG");
    request.fileTypes = { kExtension };
    request.fileKind = "Songs";
    std::string path = ui::DialogService::current().runModalSavePanel(request);
    if (path.empty())
        return;
    // The extension is added, not exchanged: "take.wav" keeps its ".wav" and gets the song
    // extension after it.
    if (std::filesystem::path(path).extension() != std::string(".") + kExtension)
        path += std::string(".") + kExtension;
    // A save that fails or is refused puts the old name back; for an untitled song that is the
    // empty name, so it stays untitled.
    const std::string previous = fileName();
    setFileName(path);
    if (!saveDocument())
        setFileName(previous);
}

Configuration* HostDocument::configuration() { return Configuration::hostConfiguration(); }

// The first controller with a loaded window supplies it. Null is a normal answer before a window
// has been loaded.
QWidget* HostDocument::mainWindow() const
{
    MAIN_THREAD;
    for (const auto& controller : windowControllers())
        if (controller->isWindowLoaded())
            return controller->window();
    return nullptr;
}

// Hands this song to the engine, and does nothing without an engine or when the song is already
// current. It can throw, so the effect edits that need it call it before edit() begins.
void HostDocument::makeCurrent()
{
    MAIN_THREAD;
    Configuration* host = configuration();
    if (!host || isCurrent())
        return;
    // Done before the engine sees the model, so that it builds from sections that already point at
    // the files as they are now. If this throws, the song that was current stays so.
    reloadChangedLoops();
    // The song that plays stops for this one and keeps its place, as its own stop would keep it.
    if (LoopModel* playing = host->currentModel(); playing && host->playingTimeline())
        if (auto* song = dynamic_cast<HostDocument*>(playing->document()))
            song->m_playhead = host->getDisplayPlayheadLocation();
    // The song that played lets its units go: the editor windows showing them close first.
    EffectUtilities::hideCustomEffectWindows(host->currentModel());
    holdForTest("TESSARYN_TEST_HOLD_BEFORE_ENGINE");
    try {
        host->setCurrentModel(m_model.get());
    } catch (...) {
        // An engine left half built for this song while another stays current would play
        // neither: no song is current, and the next activation builds it anew.
        host->releaseCurrentModel();
        // A loop file that went away or changed while the engine read it is the file the failure
        // names, and its loop goes offline now: the next activation plays it as silence. The
        // subject lives while the failure leaves this scope, so the alert names that file.
        std::optional<ui::ActionSubject> subject;
        // A second failure in here is printed and dropped, so that the engine's first exception is
        // the one that leaves below. Where several files changed, the first is the one named.
        try {
            if (const std::vector<std::string> changed = reloadChangedLoops(); !changed.empty())
                subject.emplace(changed.front());
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "HostDocument: the changed loops stay as they were: %s\n", failure.what());
        }
        throw;
    }
}

// Gives sections new sources where the file behind the old one has changed, and returns the paths
// of those files. This repairs the song and is no edit, so it does not go through edit() and
// registers no undo action.
std::vector<std::string> HostDocument::reloadChangedLoops()
{
    std::vector<std::string> changed;
    // Sections are gathered by source across the patterns, so ten sections sharing one loop cost
    // one check and one load. Sources already offline are left out, and swapping starts after the
    // walk has ended.
    std::map<AudioSource*, std::vector<Ref<AudioSection>>> users;
    for (std::uint32_t p = 0; p < m_model->numberOfPatterns(); ++p) {
        LoopPattern* pattern = m_model->patternAtIndex(p);
        for (std::uint32_t r = 0; pattern && r < pattern->numberOfRowInstances(); ++r) {
            RowInstance* rowInstance = pattern->rowInstanceAtIndex(r);
            for (std::uint32_t o = 0; rowInstance && o < rowInstance->numberOfObjects(); ++o)
                if (auto* section = dynamic_cast<AudioSection*>(rowInstance->objectAtIndex(o)))
                    if (AudioSource* source = section->audioSource(); source && !source->offline())
                        users[source].emplace_back(section);
        }
    }
    MediaManager* media = MediaManager::sharedMediaManager();
    for (const auto& [source, sections] : users) {
        if (!source->hasChangedOnDisk())
            continue;
        // The URL is copied first, because the old source is forgotten and its sections let go of
        // it further down.
        const std::string url = source->fileURL();
        // Noted before the reload, so the path is reported even when no new source could be had.
        changed.push_back(loop::fileURLToPath(url));
        media->forgetSource(source);
        Ref<AudioSource> now = media->loadWithURL(url, MediaManager::kHintAudio).cast<AudioSource>();
        // Without offline sources the loop stays as it was, and the engine tells what it cannot read.
        if (!now)
            continue;
        for (const Ref<AudioSection>& section : sections)
            section->setAudioSource(now.get());
        // A file read anew may have become a one-shot, or a loop again.
        if (!now->offline())
            m_model->didRenameAudioSource(now.get());
    }
    return changed;
}

// False without an engine. The models are compared by identity, so code that replaces m_model has
// to release the old one first.
bool HostDocument::isCurrent() const
{
    MAIN_THREAD;
    Configuration* host = Configuration::hostConfiguration();
    return host && host->currentModel() == m_model.get();
}

// Returns whether this call raised the change count, which edit() needs in order to lower it again
// after a failure.
bool HostDocument::nameGesture(const std::string& actionKey, int strength)
{
    // A gesture counts once, and is named after its main edit: adding an effect also records the
    // effect's preset and parameters, choosing a preset also changes the parameters. A group a
    // caller keeps open over several turns of the main thread (a slider being dragged) is one gesture.
    foundation::UndoManager* undo = undoManager();
    const bool inCallerGroup = undo->groupingLevel() > 0;
    // With undoCount() at 5 and a caller's group open, a drag's first edit counts and stores 5. A
    // later turn resets the strength to 0, but the stored 5 still matches, so the next edit of the
    // drag does not count again.
    const bool counted = inCallerGroup && m_countedGroup == std::int64_t(undo->undoCount());
    const bool counts = m_gestureStrength == 0 && !counted;
    // Outside a caller's group there is no group to recognise in later turns, so -1 is stored and
    // the strength alone joins the edits of one turn.
    if (counts) {
        updateChangeCount(kChangeDone);
        m_countedGroup = inCallerGroup ? std::int64_t(undo->undoCount()) : -1;
    }
    // Posted by the first edit of a turn, this ends the gesture when the main thread gets to it.
    // The reference keeps the document alive until then.
    if (m_gestureStrength == 0)
        foundation::MainThread::post([kept = Ref<HostDocument>(this)] { kept->m_gestureStrength = 0; });
    // A stronger edit takes over the name; an equal or weaker one leaves the name already given.
    if (strength > m_gestureStrength) {
        m_gestureStrength = strength;
        undoManager()->setActionName(LocalizedString::forKey(actionKey));
    }
    return counts;
}

// Runs a change as one undoable step, or takes back what was registered if it throws. The body
// must register its own inverse.
void HostDocument::edit(const std::string& actionKey, int strength, const std::function<void()>& body)
{
    foundation::UndoManager* undo = undoManager();
    // While undoing or redoing, the body runs bare: the inverse it registers serves the opposite
    // direction, and the observers set up in the constructor adjust the change count.
    if (undo->isUndoing() || undo->isRedoing()) {
        body();
        return;
    }
    // The mark and both gesture fields are saved before nameGesture() changes them, so that a
    // failure can return to the state before the gesture was named.
    const foundation::UndoManager::TakeBackMark mark = undo->takeBackMark();
    const int strengthBefore = m_gestureStrength;
    const std::int64_t countedGroupBefore = m_countedGroup;
    const bool counted = nameGesture(actionKey, strength);
    try {
        body();
    } catch (...) {
        undo->takeBackSince(mark);
        // Lowered only if this call raised it; an edit that joined a gesture already counted must
        // leave that count standing.
        if (counted)
            updateChangeCount(kChangeUndone);
        m_gestureStrength = strengthBefore;
        m_countedGroup = countedGroupBefore;
        throw;
    }
}

void HostDocument::soundOutputStopped(const foundation::Notification& notification)
{
    MAIN_THREAD;
    if (notification.object() != m_model.get())
        return;
    // A notification without the "Timeline" value counts as a preview's, not the song's.
    const bool songPlayed
        = notification.userInfoValue<bool>("Timeline") && *notification.userInfoValue<bool>("Timeline");
    // A preview's position must not move the song, so the playhead is taken over only when the
    // song itself played. A position of -0.5 becomes 0.
    if (const double* heard = notification.userInfoValue<double>("Playhead"); heard && songPlayed)
        m_playhead = std::max(0.0, *heard);
    ui::ActionBoundary::Failure failure;
    failure.action = "Play";
    std::string title = LocalizedString::forKey(songPlayed ? "HOST_SONG_SOUND_STOPPED" : "HOST_PREVIEW_SOUND_STOPPED");
    if (const auto at = title.find("%@"); at != std::string::npos)
        title.replace(at, 2, displayName());
    failure.title = title;
    failure.reason = LocalizedString::forKey("HOST_SOUND_STOPPED_REASON");
    failure.toldWhole = true;
    failure.warning = true;
    ui::ActionBoundary::report(failure, mainWindow());
}

// The model is the sender, so observers can listen to one song. The changed object travels under
// "object"; the key is absent when none is given, as after a removal of several effects.
void HostDocument::postEffectsChanged(const char* notification, foundation::Object* about)
{
    foundation::UserInfo info;
    if (about)
        info["object"] = Ref<foundation::Object>(about);
    foundation::NotificationCenter::defaultCenter().post(notification, m_model.get(), std::move(info));
}

// Effects

void HostDocument::removeEffect(LoopEffect* effect, LoopRow* row)
{
    // The engine's counterpart is removed first, while the row still lists the effect; an effect
    // without one is just taken out of the row.
    if (EffectUtilities::engineEffect(effect))
        EffectUtilities::removeEngineEffect(effect);
    row->removeEffect(effect);
}

// The row must belong to this document's model. The notification goes out after edit() has
// returned, so a failed insertion announces nothing.
void HostDocument::performAddEffect(LoopEffect* effect, LoopRow* row, int index)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    FOUNDATION_REQUIRE(row);
    FOUNDATION_REQUIRE_DESCRIBED(row->model() == m_model.get(), "[row model] == model");
    makeCurrent();
    // These references pass into the undo action and keep the effect and the row alive even after
    // the row has dropped the effect.
    Ref<LoopEffect> keptEffect(effect);
    Ref<LoopRow> keptRow(row);
    edit("HOST_ADD_EFFECT", kEditStrength, [&] {
        EffectUtilities::insertEffect(effect, row, index);
        undoManager()->registerUndo(
            this, [this, keptEffect, keptRow] { performRemoveEffects({ keptEffect }, keptRow.get()); });
    });
    postEffectsChanged(HostDidChangeEffectsNotification, effect);
}

void HostDocument::performRemoveEffects(const std::vector<Ref<LoopEffect>>& effects, LoopRow* row)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(row);
    makeCurrent();
    Ref<LoopRow> keptRow(row);
    edit("HOST_REMOVE_EFFECTS", kEditStrength, [&] {
        for (const Ref<LoopEffect>& effect : effects) {
            // A null effect gets the row's count as its index, which the next test skips, as it
            // does an index at or past the end.
            const std::uint32_t index = effect ? row->indexOfEffect(effect.get()) : row->numberOfEffects();
            if (index >= row->numberOfEffects())
                continue;
            removeEffect(effect.get(), row);
            // Each index is the place at the moment of removal. From A, B, C, removing A and B
            // records 0 for both. Undo runs the latest action first: B goes in at 0, giving B, C,
            // then A at 0, giving A, B, C.
            undoManager()->registerUndo(
                this, [this, effect, keptRow, index] { performAddEffect(effect.get(), keptRow.get(), int(index)); });
        }
    });
    postEffectsChanged(HostDidChangeEffectsNotification);
}

void HostDocument::performMoveEffect(LoopEffect* effect, LoopRow* row, int index)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    FOUNDATION_REQUIRE(row);
    const std::uint32_t from = row->indexOfEffect(effect);
    FOUNDATION_REQUIRE_DESCRIBED(from < row->numberOfEffects(), "[row indexOfEffect:effect] < [row numberOfEffects]");
    // In a row of three effects, index 7 becomes 2 and -1 becomes 0. The check above guarantees at
    // least one effect, so the upper bound is not negative.
    const int to = std::clamp(index, 0, int(row->numberOfEffects()) - 1);
    // An effect already in its place leaves no undo step, change count or notification behind.
    if (std::uint32_t(to) == from)
        return;
    makeCurrent();
    Ref<LoopEffect> keptEffect(effect);
    Ref<LoopRow> keptRow(row);
    edit("HOST_MOVE_EFFECT", kEditStrength, [&] {
        // The engine moves first: if that throws, the row's order has not changed yet.
        EffectUtilities::moveEffectToRowAtIndex(effect, to);
        row->moveEffect(effect, std::uint32_t(to));
        undoManager()->registerUndo(
            this, [this, keptEffect, keptRow, from] { performMoveEffect(keptEffect.get(), keptRow.get(), int(from)); });
    });
    postEffectsChanged(HostDidChangeEffectsNotification, effect);
}

// Does not make the song current: the model takes the value in either case, and the engine hears
// of it only when this song is the current one and the effect has a counterpart there.
void HostDocument::performChangeEffectParameter(LoopParameter* parameter, float value)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(parameter);
    LoopEffect* effect = parameter->effect();
    LoopParameterList* owner = parameter->owner();
    const float oldValue = parameter->value();
    // A song holds finite values only, or it could not be read again.
    value = EffectUtilities::finiteValue(value, parameter->minimumValue(), parameter->maximumValue(), oldValue);
    // Read before the body runs, since a tempo-linked parameter gets the engine's current tempo
    // below.
    const float oldLinkTempo = parameter->tempoAtLinkTime();
    Ref<LoopParameter> kept(parameter);
    edit("HOST_CHANGE_PARAMETER", kParameterStrength, [&] {
        parameter->setValue(value);
        if (parameter->tempoLinked())
            if (Configuration* host = configuration())
                parameter->setTempoAtLinkTime(host->currentTempo());
        if (effect && owner && isCurrent() && EffectUtilities::engineEffect(effect))
            EffectUtilities::setEngineValue(effect, value, owner->indexOfParameter(parameter));
        // Undo calls this method again, which stamps the current tempo once more, so the old one
        // is restored last. Linked at 120 and changed at 140, the parameter holds 140; undo
        // restores the value, stamps 140 and then puts 120 back.
        undoManager()->registerUndo(this, [this, kept, oldValue, oldLinkTempo] {
            performChangeEffectParameter(kept.get(), oldValue);
            kept->setTempoAtLinkTime(oldLinkTempo);
        });
    });
    postEffectsChanged(LoopDidChangeEffectParameterNotification, parameter);
}

void HostDocument::performSetEffectPreset(LoopEffect* effect, const LoopEffect::Preset& preset)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    // A copy, since setPreset() replaces the effect's own; undo hands it back through this same
    // method.
    const LoopEffect::Preset oldPreset = effect->preset();
    Ref<LoopEffect> kept(effect);
    edit("HOST_CHANGE_PRESET", kEditStrength, [&] {
        effect->setPreset(preset);
        undoManager()->registerUndo(this, [this, kept, oldPreset] { performSetEffectPreset(kept.get(), oldPreset); });
    });
    postEffectsChanged(LoopDidChangeEffectPresetNotification, effect);
}

// The given tempo is stored as the link tempo, which lets an undone unautomation return the tempo
// it had saved. The effect must be in a row, because the envelope is kept there.
void HostDocument::performAutomateEffectParameter(LoopEffect* effect, LoopParameter* parameter, float tempo)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    FOUNDATION_REQUIRE(parameter);
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    Ref<LoopEffect> keptEffect(effect);
    Ref<LoopParameter> kept(parameter);
    edit("HOST_AUTOMATE_PARAMETER", kEditStrength, [&] {
        parameter->setAutomated(true);
        parameter->setTempoAtLinkTime(tempo);
        // The automation starts at the value the parameter has now.
        if (!row->envelopeForParameter(parameter)) {
            // Made when the row has no envelope for this parameter yet; one already there is left
            // alone.
            Ref<Envelope> envelope
                = Envelope::create(parameter->minimumValue(), parameter->maximumValue(), parameter->value());
            envelope->setParameter(parameter);
            row->appendEnvelope(envelope.get());
        }
        undoManager()->registerUndo(
            this, [this, keptEffect, kept] { performUnautomateEffectParameter(keptEffect.get(), kept.get()); });
    });
    postEffectsChanged(LoopDidAutomateEffectParameterNotification, parameter);
}

void HostDocument::performUnautomateEffectParameter(LoopEffect* effect, LoopParameter* parameter)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(effect);
    FOUNDATION_REQUIRE(parameter);
    LoopRow* row = effect->row();
    FOUNDATION_REQUIRE(row);
    Ref<LoopEffect> keptEffect(effect);
    Ref<LoopParameter> kept(parameter);
    // Saved for the undo action, which passes it back to performAutomateEffectParameter().
    const float tempo = parameter->tempoAtLinkTime();
    edit("HOST_UNAUTOMATE_PARAMETER", kEditStrength, [&] {
        parameter->setAutomated(false);
        if (Envelope* envelope = row->envelopeForParameter(parameter))
            row->removeEnvelope(envelope);
        undoManager()->registerUndo(this,
            [this, keptEffect, kept, tempo] { performAutomateEffectParameter(keptEffect.get(), kept.get(), tempo); });
    });
    postEffectsChanged(LoopDidUnautomateEffectParameterNotification, parameter);
}

// Opens an undo group that endResetEffects() must close. The group is opened before the naming, so
// nameGesture() sees it and counts the edits made inside as one gesture even over several turns.
void HostDocument::startResetEffects(LoopModel*)
{
    MAIN_THREAD;
    undoManager()->beginUndoGrouping();
    nameGesture("HOST_RESET_EFFECTS", kResetStrength);
}

void HostDocument::endResetEffects(LoopModel*)
{
    MAIN_THREAD;
    // An end without an open group is ignored.
    if (undoManager()->groupingLevel() > 0)
        undoManager()->endUndoGrouping();
}

// Sections and transport

bool HostDocument::haveSelectedAudioSections() const { return !selectedSections(selectedPattern()).empty(); }

void HostDocument::performReplaceSelectedAudioSectionsWithSource(AudioSource* source)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(source);
    const auto sections = selectedSections(selectedPattern());
    if (sections.empty())
        return;
    // The replacements are built before edit() starts, so a failure while making one leaves the
    // song and its undo history alone. Each takes over position, duration and transposition, and
    // is selected as the old one was.
    std::vector<SectionSwap> swaps;
    for (const auto& [old, rowInstance] : sections) {
        Ref<AudioSection> made = AudioSection::create(source, old->position(), old->duration());
        made->setTranspose(old->transpose());
        made->setSelected(true);
        swaps.push_back({ rowInstance, old, made });
    }
    edit("HOST_REPLACE_SECTIONS", kEditStrength, [&] { swapSections(swaps, true); });
}

void HostDocument::performAddRecordedSource(AudioSource* source, double beats)
{
    MAIN_THREAD;
    FOUNDATION_REQUIRE(source);
    LoopPattern* pattern = selectedPattern();
    // The recording goes to the first selected row, or to the first row when none is selected.
    // Without a row or a pattern the call does nothing.
    LoopRow* row = m_model->firstSelectedRow();
    if (!row && m_model->numberOfRows() > 0)
        row = m_model->rowAtIndex(0);
    if (!pattern || !row)
        return;
    // A pattern's row instances follow the order of the model's rows, so the row's index finds its
    // instance.
    Ref<RowInstance> rowInstance(pattern->rowInstanceAtIndex(m_model->indexOfRow(row)));
    if (!rowInstance)
        return;
    Ref<AudioSection> section = sectionOfWholeSource(source, std::max(0.0, beats));
    edit("HOST_ADD_RECORDING", kEditStrength, [&] { placeSection(section, rowInstance, true); });
}

// A loop with a known length in beats uses that; other sources are converted from seconds at the
// given start. At a steady 120 beats per minute, a sound of 4 seconds takes 8 beats, while a loop
// of 16 beats takes 16 whatever its seconds.
double HostDocument::beatsOfWholeSource(AudioSource* source, double start) const
{
    // A recording lasts as long as its sound at the song's tempo, wherever the song's tempo map puts it.
    const double length = source->sourceType() == loop::IAudioSource::kKindLoop && source->lengthInBeats() > 0.0
        ? source->lengthInBeats()
        : m_model->secondsToBeatsAtPosition(source->lengthInSeconds(), start);
    return std::max(length, 0.0);
}

Ref<AudioSection> HostDocument::sectionOfWholeSource(AudioSource* source, double start) const
{
    Ref<AudioSection> section = AudioSection::create(source, start, beatsOfWholeSource(source, start));
    // The duration in beats fits the tempo at this start; a source that is no loop also gets its
    // length in seconds.
    if (source->sourceType() != loop::IAudioSource::kKindLoop)
        section->makeOneshotWithDuration(source->lengthInSeconds());
    section->setSelected(true);
    return section;
}

// Returns the refused files with their reasons. An empty list means that the files were placed, or
// that there was no pattern, row, row instance or path to work with.
std::vector<std::pair<std::string, std::string>> HostDocument::performAddDroppedFiles(
    const std::vector<std::string>& paths, LoopRow* row, double beats)
{
    MAIN_THREAD;
    LoopPattern* pattern = selectedPattern();
    if (!pattern || !row || paths.empty())
        return {};
    Ref<RowInstance> rowInstance(pattern->rowInstanceAtIndex(m_model->indexOfRow(row)));
    if (!rowInstance)
        return {};
    // Every file is read before anything is placed: a drop places all its files or none, and
    // names each one that stands in the way.
    std::vector<Ref<AudioSource>> sources;
    std::vector<std::pair<std::string, std::string>> refused;
    for (const std::string& path : paths) {
        std::error_code error;
        // The overload with an error code does not throw. Only a missing file and a folder are
        // settled here; whatever else goes wrong is left to the load to explain.
        const std::filesystem::file_type kind = std::filesystem::status(path, error).type();
        if (kind == std::filesystem::file_type::not_found) {
            refused.emplace_back(path, "There is no such file.");
            continue;
        }
        if (kind == std::filesystem::file_type::directory) {
            refused.emplace_back(path, "It is a folder, not a sound file.");
            continue;
        }
        Ref<AudioSource> source;
        std::string reason = "It is not a sound file.";
        try {
            source = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(
                zeltrix::CURL(path).getURLString(), false);
        } catch (const std::exception& failure) {
            // The alert names the file: its path in the reason reads as "it".
            reason = failure.what();
            const std::string quoted = "\"" + path + "\"";
            // The search goes on from the replaced spot, so repeated mentions go too. "/a/b.wav"
            // in quotes followed by "is damaged" becomes "it is damaged", and the capital follows
            // below if the reason still begins with "it ".
            for (std::size_t at = reason.find(quoted); at != std::string::npos; at = reason.find(quoted, at))
                reason.replace(at, quoted.size(), "it");
            reason = ui::ActionBoundary::readableReason(reason);
            if (reason.starts_with("it "))
                reason.front() = 'I';
        }
        if (source)
            sources.push_back(source);
        else
            refused.emplace_back(path, reason);
    }
    // Nothing has been selected or placed yet, so a single refusal leaves the song as it was.
    if (!refused.empty())
        return refused;
    std::vector<Ref<AudioSection>> sections;
    // The files are laid end to end. Dropped at beat 4 with lengths of 8 and 2, they start at 4
    // and 12.
    double start = std::max(0.0, beats);
    for (const Ref<AudioSource>& source : sources) {
        sections.push_back(sectionOfWholeSource(source.get(), start));
        // Measured at the same start as the section just made, because with a tempo map the same
        // seconds can be a different number of beats elsewhere.
        start += beatsOfWholeSource(source.get(), start);
    }
    // The selection is changed outside edit(), so undoing the drop takes out the sections and
    // leaves this row selected.
    m_model->deselectAllRows();
    row->setSelected(true);
    edit(paths.size() == 1 ? "HOST_ADD_LOOP" : "HOST_ADD_LOOPS", kEditStrength, [&] {
        for (const Ref<AudioSection>& section : sections)
            placeSection(section, rowInstance, true);
    });
    return {};
}

// Adds a section or takes it out, and registers itself with the direction reversed, so one method
// serves do, undo and redo.
void HostDocument::placeSection(const Ref<AudioSection>& section, const Ref<RowInstance>& rowInstance, bool forward)
{
    // A row instance without a row gives -1, and the engine is then not told.
    const int row = rowInstance->row() ? int(m_model->indexOfRow(rowInstance->row())) : -1;
    if (forward) {
        rowInstance->addObject(section.get());
        if (isCurrent() && row >= 0)
            configuration()->newAudioSection(section.get(), row);
    } else {
        // The mirror of adding: the engine forgets the section while it is still in its row
        // instance, whereas adding puts it there first.
        if (isCurrent() && row >= 0)
            configuration()->forgetAudioSection(section.get(), row);
        rowInstance->removeObject(section.get());
    }
    undoManager()->registerUndo(
        this, [this, section, rowInstance, forward] { placeSection(section, rowInstance, !forward); });
}

// Exchanges old for made when going forward and made for old when going back. The undo action
// copies the list, whose references keep the sections that are out of the song alive.
void HostDocument::swapSections(const std::vector<SectionSwap>& swaps, bool forward)
{
    for (const SectionSwap& swap : swaps) {
        AudioSection* out = forward ? swap.old.get() : swap.made.get();
        AudioSection* in = forward ? swap.made.get() : swap.old.get();
        swap.rowInstance->removeObject(out);
        swap.rowInstance->addObject(in);
        if (isCurrent())
            if (LoopRow* row = swap.rowInstance->row())
                configuration()->replaceAudioSection(out, in, int(m_model->indexOfRow(row)));
    }
    undoManager()->registerUndo(this, [this, swaps, forward] { swapSections(swaps, !forward); });
}

bool HostDocument::isPlaying() const
{
    MAIN_THREAD;
    Configuration* host = Configuration::hostConfiguration();
    // isCurrent() is false without an engine, so the pointer is not null when it is used.
    return isCurrent() && host->playingTimeline();
}

double HostDocument::playhead() const
{
    MAIN_THREAD;
    // The engine's playhead is the song's only while the song plays: a preview of the browser
    // runs it too, and leaves it where the preview ended.
    Configuration* host = Configuration::hostConfiguration();
    return isCurrent() && host->playingTimeline() ? host->getDisplayPlayheadLocation() : m_playhead;
}

void HostDocument::setPlayhead(double beats)
{
    MAIN_THREAD;
    // Comes first, because making the song current saves the place of another song still playing;
    // moving the engine's playhead before that would lose it.
    makeCurrent();
    m_playhead = beats;
    if (Configuration* host = configuration())
        host->setPlayheadLocation(beats);
}

// A song already playing carries on from the engine's position; otherwise the start is at
// m_playhead.
void HostDocument::startTransport(foundation::Object*)
{
    MAIN_THREAD;
    makeCurrent();
    Configuration* host = configuration();
    if (!host)
        return;
    // From the song's own playhead, wherever a preview left the engine's.
    if (host->playingTimeline())
        host->startTransport();
    else
        host->setPlayheadLocationAndStartTransport(m_playhead);
}

void HostDocument::stopTransport(foundation::Object*)
{
    MAIN_THREAD;
    Configuration* host = configuration();
    // Another song's playback is left alone. When this song is current and just a preview runs,
    // the engine stops but m_playhead keeps its value.
    if (!host || !isCurrent())
        return;
    // The song stays where it stopped.
    if (host->playingTimeline())
        m_playhead = host->getDisplayPlayheadLocation();
    host->stopTransport();
}

// Recordings, drops and replacements work on the model's main sequence; callers check for null.
LoopPattern* HostDocument::selectedPattern() const { return m_model->mainSequence(); }
