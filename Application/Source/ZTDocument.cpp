/*
 * Keeps the tag settings of files by path and tracks which are selected, edited or resting, next
 * to the undo keys, batch flags and the closing dialogue. m_allTaggers owns the taggers, while the
 * selection and the edited set hold bare pointers, so a tagger has to leave those when it leaves
 * the map. Dropped taggers wait in m_releasing until a job posted to the main thread lets them go.
 * Closing runs from canCloseDocument through the save turn to closeSheetDidEnd.
 */
#include "Application/ZTDocument.h"

#include <algorithm>
#include <cstdio>

#include "Application/ZTApplicationInfo.h"
#include "Application/ZTFileSelection.h"
#include "Application/ZTNotifications.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/KeywordDictionary.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/WindowController.h"
#include "UI/Events/MenuItem.h"

namespace {

// This hook and the three after it are shared by all documents and built at first use, so they can
// be installed before any document exists.
ZTDocument::SaveAllChanges& saveAllChanges()
{
    static ZTDocument::SaveAllChanges save;
    return save;
}

ZTDocument::SaveTurn& saveTurn()
{
    static ZTDocument::SaveTurn turn;
    return turn;
}

ZTDocument::CommitEditing& commitEditing()
{
    static ZTDocument::CommitEditing commit;
    return commit;
}

ZTDocument::WindowControllerFactory& windowControllerFactory()
{
    static ZTDocument::WindowControllerFactory factory;
    return factory;
}

// True only while closeSheetDidEnd runs the save; isSavingAtClose lets other code ask.
bool savingAtClose = false;

} // namespace

ZTDocument::ZTDocument()
{
    setFileType(ZTApplicationInfo::kDocumentType);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // A file that became edited makes the document edited; one that became clean can only
    // change a document shown edited, and only then are the other files looked at.
    m_fileEditedObserver = center.addObserver(ZTFileEditedNotification, this, [this](const foundation::Notification&) {
        if (!m_shownEdited)
            updateChangeCount(kChangeDone);
    });
    m_fileClearedObserver
        = center.addObserver(ZTFileClearedNotification, this, [this](const foundation::Notification&) {
              if (m_shownEdited)
                  updateChangeCount(kChangeCleared);
          });
}

ZTDocument::~ZTDocument()
{
    // A tagger may outlive the document if someone else holds a reference, so its way back to the
    // document is cut first.
    for (const auto& [path, tagger] : m_allTaggers)
        tagger->setDocument(nullptr);
    // Taggers removed a moment ago go after the document: they must not tell it of their end.
    for (const auto& tagger : *m_releasing)
        tagger->setDocument(nullptr);
}

void ZTDocument::setSaveAllChanges(SaveAllChanges save) { saveAllChanges() = std::move(save); }

void ZTDocument::setSaveTurn(SaveTurn turn) { saveTurn() = std::move(turn); }

void ZTDocument::setCommitEditing(CommitEditing commit) { commitEditing() = std::move(commit); }

// Without a turn the action runs before this returns. With one it may run later, so the action
// must itself keep alive whatever it uses.
void ZTDocument::inSaveTurn(std::function<void()> action)
{
    if (const auto& turn = saveTurn())
        turn(*this, std::move(action));
    else
        action();
}

void ZTDocument::setWindowControllerFactory(WindowControllerFactory factory)
{
    MAIN_THREAD;
    windowControllerFactory() = std::move(factory);
}

bool ZTDocument::isSavingAtClose() { return savingAtClose; }

void ZTDocument::makeWindowControllers()
{
    MAIN_THREAD;
    if (m_uiController)
        return;
    if (const auto& factory = windowControllerFactory())
        m_uiController = factory(*this);
    else
        m_uiController = foundation::make<ui::WindowController>();
    addWindowController(m_uiController.get());
}

ui::WindowController* ZTDocument::controller() const { return m_uiController.get(); }

std::string ZTDocument::displayName() const { return ZTApplicationInfo::kBundleName; }

bool ZTDocument::isDocumentEdited() const { return !m_editedTaggers.empty(); }

// Only keeps the set of edited taggers; the windows learn of it through updateChangeCount. The
// pointers are bare, so dropTaggers takes a tagger out before giving up its reference.
void ZTDocument::noteTaggerEdited(ZTTaggerSettings* tagger, bool edited)
{
    MAIN_THREAD;
    if (edited)
        m_editedTaggers.insert(tagger);
    else
        m_editedTaggers.erase(tagger);
}

// Walks the edited set rather than the selection, so a document without edits answers at once. The
// selected rows are consulted only when some edited tagger is not a current one.
bool ZTDocument::hasEditedCurrentTaggers() const
{
    MAIN_THREAD;
    bool othersEdited = false;
    for (ZTTaggerSettings* tagger : m_editedTaggers) {
        // Compares the tagger itself, as the path alone could lead to a different one.
        if (currentTaggerForFileAtPath(tagger->fileLocation()) == tagger)
            return true;
        othersEdited = true;
    }
    if (!othersEdited)
        return false;
    const std::vector<ZTTaggerSettings*> missing = missingSelectedTaggers();
    return std::any_of(missing.begin(), missing.end(), [](ZTTaggerSettings* tagger) { return tagger->isEdited(); });
}

std::vector<ZTTaggerSettings*> ZTDocument::selectedTaggers() const
{
    MAIN_THREAD;
    std::vector<ZTTaggerSettings*> taggers = currentTaggers();
    const std::vector<ZTTaggerSettings*> missing = missingSelectedTaggers();
    taggers.insert(taggers.end(), missing.begin(), missing.end());
    return taggers;
}

// Finds files selected in the list whose tagger exists but is not among the current ones. Without
// a file selection or a snapshot of its rows the result is empty.
std::vector<ZTTaggerSettings*> ZTDocument::missingSelectedTaggers() const
{
    std::vector<ZTTaggerSettings*> taggers;
    const ZTFileSelection::Rows selection = m_fileSelection ? m_fileSelection->selectedRowsSnapshot() : nullptr;
    if (!selection)
        return taggers;
    for (const ZTFileKeyRef& file : selection->files)
        if (file && !m_currentIndex.count(file->path()))
            if (ZTTaggerSettings* tagger = taggerForFileAtPath(file->path()))
                taggers.push_back(tagger);
    return taggers;
}

// The argument is ignored: the state is worked out again from the edited set. A tagger must
// therefore be noted there before the notification that leads here is posted.
void ZTDocument::updateChangeCount(ChangeType)
{
    MAIN_THREAD;
    const bool edited = isDocumentEdited();
    m_shownEdited = edited;
    for (const auto& controller : windowControllers())
        controller->setDocumentEdited(edited);
}

bool ZTDocument::readFromFile(const std::string& path, const std::string&)
{
    MAIN_THREAD;
    if (m_fileReader)
        m_fileReader(path);
    return true;
}

void ZTDocument::canCloseDocument(CloseCompletion completion)
{
    MAIN_THREAD;
    // A second request while the first is still undecided is refused at once, so two questions
    // never compete.
    if (m_closeAsked) {
        completion(false);
        return;
    }
    m_closeAsked = true;
    // The answer can come long after this method returns; the reference keeps the document alive
    // until then.
    foundation::Ref<ZTDocument> keep(this);
    CloseCompletion decided = [keep, completion = std::move(completion)](bool shouldClose) {
        // Reset before completion runs, so that after a cancelled close the document can be asked
        // again, even from within completion.
        keep->m_closeAsked = false;
        completion(shouldClose);
    };
    // A save under way (its question or alert up, a key typed as it closed) ends first: the
    // question then asks about what it left unsaved.
    inSaveTurn([keep, decided = std::move(decided)] {
        // Text typed into a field is an edit like any other, also when it was not yet taken.
        if (const auto& commit = commitEditing())
            commit(*keep);
        // Checked only after the commit, which may itself have made a file edited.
        if (!keep->isDocumentEdited()) {
            decided(true);
            return;
        }
        ui::DialogService::current().beginAlertSheet(closePrompt(), keep->windowForSheet(),
            [keep, decided](int returnCode) { keep->closeSheetDidEnd(returnCode, decided); });
    });
}

ui::AlertRequest ZTDocument::closePrompt()
{
    ui::AlertRequest prompt = savePrompt("SAVE_PROMPT_TITLE");
    prompt.defaultButton = LocalizedString::forKey("SAVE_ALL_BUTTON");
    return prompt;
}

ui::AlertRequest ZTDocument::savePrompt(const std::string& titleKey)
{
    MAIN_THREAD;
    ui::AlertRequest prompt;
    prompt.style = ui::AlertRequest::Style::Warning;
    prompt.title = LocalizedString::forKey(titleKey);
    prompt.message = LocalizedString::forKey("SAVE_PROMPT_MESSAGE");
    prompt.defaultButton = LocalizedString::forKey("SAVE_BUTTON");
    prompt.alternateButton = LocalizedString::forKey("DONT_SAVE_BUTTON");
    prompt.otherButton = LocalizedString::forKey("CANCEL_BUTTON");
    // Dismissing the alert counts as the third button, which closeSheetDidEnd turns into keeping
    // the document open.
    prompt.cancelReturn = ui::kAlertOtherReturn;
    return prompt;
}

void ZTDocument::closeSheetDidEnd(int returnCode, const CloseCompletion& completion)
{
    if (returnCode != ui::kAlertDefaultReturn) {
        // The alternate button closes without saving; any other answer but the default one cancels
        // the close.
        completion(returnCode == ui::kAlertAlternateReturn);
        return;
    }
    // The answer may come while another save is under way: this one writes after it, in its own place.
    foundation::Ref<ZTDocument> keep(this);
    inSaveTurn([keep, completion] {
        // The edits may only go with the window once they are on disk: a save that fails or
        // leaves a file edited keeps the document open.
        bool shouldClose = false;
        savingAtClose = true;
        // A standard exception counts as a failed save: the flag is reset and completion still
        // gets its answer, so the document does not stay stuck in a pending close.
        try {
            const auto& save = saveAllChanges();
            // All three must hold: a save hook is installed, it reports success, and no tagger is
            // left edited. With no hook the document stays open.
            shouldClose = save && save(*keep) && !keep->isDocumentEdited();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Saving at close failed: %s\n", exception.what());
            shouldClose = false;
        }
        savingAtClose = false;
        completion(shouldClose);
    });
}

bool ZTDocument::validateMenuItem(const ui::MenuItem& item)
{
    MAIN_THREAD;
    if (item.action() == "saveDocumentAs:")
        return false;
    return ui::Document::validateMenuItem(item);
}

const foundation::PropertyList& ZTDocument::keywordDictionary() const
{
    MAIN_THREAD;
    // Loaded at first use and then kept. A failed load is kept too, as an empty dictionary, so the
    // file is not tried again at every call.
    if (!m_keywords) {
        try {
            m_keywords = KeywordDictionary::load();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "The keyword dictionary cannot be read: %s\n", exception.what());
            m_keywords = foundation::PropertyList::dictionary();
        }
    }
    return *m_keywords;
}

std::vector<std::string> ZTDocument::genres() const { return KeywordDictionary::genres(keywordDictionary()); }

int ZTDocument::indexOfGenre(const std::string& genre) const
{
    MAIN_THREAD;
    if (genre.empty())
        return 0;
    const std::vector<std::string> all = genres();
    auto found = std::find(all.begin(), all.end(), genre);
    // 0 stands for an empty or unknown genre, so list positions move up by one: the genre at index
    // 2 gives 3.
    return found == all.end() ? 0 : static_cast<int>(found - all.begin()) + 1;
}

// ---- Taggers ----

std::vector<ZTTaggerSettings*> ZTDocument::values(const std::vector<std::pair<std::string, ZTTaggerSettings*>>& list)
{
    std::vector<ZTTaggerSettings*> taggers;
    taggers.reserve(list.size());
    for (const auto& entry : list)
        taggers.push_back(entry.second);
    return taggers;
}

std::vector<ZTTaggerSettings*> ZTDocument::allTaggers() const
{
    MAIN_THREAD;
    std::vector<ZTTaggerSettings*> taggers;
    taggers.reserve(m_allTaggers.size());
    for (const auto& [path, tagger] : m_allTaggers)
        taggers.push_back(tagger.get());
    return taggers;
}

std::vector<ZTTaggerSettings*> ZTDocument::currentTaggers() const { return values(m_currentTaggers); }

std::vector<AudioSource*> ZTDocument::currentAudioSources() const
{
    MAIN_THREAD;
    std::vector<AudioSource*> sources;
    // Taggers without an audio source are skipped, so positions here need not match those in the
    // selection.
    for (const auto& entry : m_currentTaggers)
        if (AudioSource* source = entry.second->audioSource())
            sources.push_back(source);
    return sources;
}

void ZTDocument::resetCurrentTaggers()
{
    MAIN_THREAD;
    // currentTaggers returns a copy, so the loop does not depend on the selection staying
    // unchanged during a reset.
    for (ZTTaggerSettings* tagger : currentTaggers())
        tagger->reset();
}

void ZTDocument::clearCurrentTaggers()
{
    MAIN_THREAD;
    // Has to come first, as it reads the selection. It may also drop taggers the selection still
    // points to, so both containers are emptied right after.
    restCurrentTaggers();
    m_currentTaggers.clear();
    m_currentIndex.clear();
}

// Moves the selection to the front of the resting list, then drops the oldest unedited taggers
// beyond kRestingTaggers. With A, B selected and X resting, the list becomes A, B, X, and X is the
// first to go.
void ZTDocument::restCurrentTaggers()
{
    // The first of the selection is the one shown: it rests most recently.
    for (auto entry = m_currentTaggers.rbegin(); entry != m_currentTaggers.rend(); ++entry) {
        // Removes an earlier entry for the path, so that each path rests at most once.
        stopResting(entry->first);
        if (!m_allTaggers.count(entry->first))
            continue;
        m_resting.push_front(entry->first);
        m_restingIndex[entry->first] = m_resting.begin();
    }
    // Edited ones stay, out of the count: their edits are the user's until saved or reverted.
    std::vector<std::string> leaving;
    while (m_resting.size() > kRestingTaggers) {
        std::string path = std::move(m_resting.back());
        m_resting.pop_back();
        // An edited tagger loses its place in the list here but stays in m_allTaggers, so it is
        // found again when its file is selected.
        m_restingIndex.erase(path);
        const auto found = m_allTaggers.find(path);
        if (found != m_allTaggers.end() && !found->second->isEdited())
            leaving.push_back(std::move(path));
    }
    if (leaving.empty())
        return;
    // Not through removeTaggersForFilesAtPaths: the selection is cleared by the caller as a whole.
    std::vector<foundation::Ref<ZTTaggerSettings>> removed;
    // These paths are distinct and were just found in the map, so the lookup needs no check.
    for (const std::string& path : leaving) {
        const auto found = m_allTaggers.find(path);
        removed.push_back(std::move(found->second));
        m_allTaggers.erase(found);
    }
    m_releasing->insert(
        m_releasing->end(), std::make_move_iterator(removed.begin()), std::make_move_iterator(removed.end()));
    // The job shares ownership of the list, so it works even if the document is gone by then.
    foundation::MainThread::post([pending = m_releasing] {
        std::vector<foundation::Ref<ZTTaggerSettings>> released;
        // Swapped out first, so that anything added while these taggers are destroyed goes into an
        // empty list and not the one being torn down.
        released.swap(*pending);
    });
}

// The index holds each path's iterator into m_resting, which spares a search. List and index must
// change together, or an iterator would point to an erased entry.
void ZTDocument::stopResting(const std::string& path)
{
    const auto found = m_restingIndex.find(path);
    if (found == m_restingIndex.end())
        return;
    m_resting.erase(found->second);
    m_restingIndex.erase(found);
}

void ZTDocument::makeCurrent(const std::string& path, ZTTaggerSettings* tagger)
{
    stopResting(path);
    // A new path gets the next free position: with two current files it becomes index 2. A path
    // already current keeps its place and only its tagger is replaced.
    const auto [found, added] = m_currentIndex.try_emplace(path, m_currentTaggers.size());
    if (added)
        m_currentTaggers.emplace_back(path, tagger);
    else
        m_currentTaggers[found->second].second = tagger;
}

void ZTDocument::addTagger(ZTTaggerSettings* tagger, const std::string& path)
{
    MAIN_THREAD;
    if (!tagger)
        return;
    m_allTaggers[path] = foundation::Ref<ZTTaggerSettings>(tagger);
    makeCurrent(path, tagger);
}

bool ZTDocument::selectTaggerForFileAtPath(const std::string& path)
{
    MAIN_THREAD;
    auto found = m_allTaggers.find(path);
    if (found == m_allTaggers.end())
        return false;
    // A file already current keeps its position in the selection.
    if (!currentTaggerForFileAtPath(path))
        makeCurrent(path, found->second.get());
    return true;
}

void ZTDocument::removeTaggerForFileAtPath(const std::string& path) { removeTaggersForFilesAtPaths({ path }); }

void ZTDocument::removeTaggersForFilesAtPaths(const std::vector<std::string>& paths)
{
    MAIN_THREAD;
    dropTaggers(paths);
    for (const std::string& path : paths)
        forgetFile(path);
}

// Unlike removeTaggersForFilesAtPaths this keeps the file's key and undo steps, so taggerForUndo
// can still read the file again later.
void ZTDocument::removeUnreadTagger(const std::string& path)
{
    MAIN_THREAD;
    dropTaggers({ path });
}

// Takes files out of every container at once. With A, B, C, D current, removing B and D sets
// firstChanged to 1, leaves A and C, and gives C index 1.
void ZTDocument::dropTaggers(const std::vector<std::string>& paths)
{
    // One pass over the selection for any number of files: a long selection leaves in one go.
    std::size_t firstChanged = m_currentTaggers.size();
    std::vector<foundation::Ref<ZTTaggerSettings>> removed;
    for (const std::string& path : paths) {
        if (const auto current = m_currentIndex.find(path); current != m_currentIndex.end()) {
            // The positions are not renumbered inside this loop, so the stored ones still match
            // the vector and the smallest is the true first gap.
            firstChanged = std::min(firstChanged, current->second);
            m_currentIndex.erase(current);
        }
        stopResting(path);
        auto found = m_allTaggers.find(path);
        if (found == m_allTaggers.end())
            continue;
        // Done while the reference still names the tagger, before it is moved away.
        m_editedTaggers.erase(found->second.get());
        removed.push_back(std::move(found->second));
        m_allTaggers.erase(found);
    }
    if (firstChanged < m_currentTaggers.size()) {
        // Only the files after the first one removed move up.
        const auto from = m_currentTaggers.begin() + static_cast<std::ptrdiff_t>(firstChanged);
        // A path missing from the index marks its entry for removal, so the index entries have to
        // be erased first, as the loop above does.
        m_currentTaggers.erase(std::remove_if(from, m_currentTaggers.end(),
                                   [this](const auto& entry) { return !m_currentIndex.count(entry.first); }),
            m_currentTaggers.end());
        for (std::size_t i = firstChanged; i < m_currentTaggers.size(); ++i)
            m_currentIndex[m_currentTaggers[i].first] = i;
    }
    // Alive until the current piece of work is done, as whoever removed them may still use them.
    if (removed.empty())
        return;
    m_releasing->insert(
        m_releasing->end(), std::make_move_iterator(removed.begin()), std::make_move_iterator(removed.end()));
    foundation::MainThread::post([pending = m_releasing] {
        std::vector<foundation::Ref<ZTTaggerSettings>> released;
        released.swap(*pending);
    });
}

// ---- Undo steps of files ----

ZTFileKeyRef ZTDocument::keyForFile(const std::string& path)
{
    MAIN_THREAD;
    // Gives every caller the same key for a path, so that undo steps registered with it can be
    // found and removed together.
    ZTFileKeyRef& key = m_fileKeys[path];
    if (!key)
        key = std::make_shared<ZTFileKey>(path);
    return key;
}

void ZTDocument::fileDidMove(const std::string& from, const std::string& to)
{
    MAIN_THREAD;
    const auto found = m_fileKeys.find(from);
    if (found == m_fileKeys.end() || from == to)
        return;
    ZTFileKeyRef key = std::move(found->second);
    m_fileKeys.erase(found);
    // The key object stays the same and only its path changes, so undo steps that hold it follow
    // the file to its new place.
    key->moveTo(to);
    // Keys merged into the old path by earlier moves travel along.
    for (const ZTFileKeyRef& merged : m_mergedKeys)
        if (merged->path() == from)
            merged->moveTo(to);
    // If the new path already has a key, that one stays in the map and the moved key joins
    // m_mergedKeys. Moving a to b when both have keys leaves two keys with the path b, and the
    // undo steps of both reach the same file.
    if (const auto [there, added] = m_fileKeys.try_emplace(to, key); !added)
        m_mergedKeys.push_back(std::move(key));
}

void ZTDocument::forgetFile(const std::string& path)
{
    // Holds the keys until the end of the method, because the undo manager is given their bare
    // addresses.
    std::vector<ZTFileKeyRef> leaving;
    if (const auto found = m_fileKeys.find(path); found != m_fileKeys.end()) {
        leaving.push_back(std::move(found->second));
        m_fileKeys.erase(found);
    }
    // Keys of other files stay in front in their old order; those of this path gather at the end,
    // to be moved out and erased.
    const auto merged = std::stable_partition(
        m_mergedKeys.begin(), m_mergedKeys.end(), [&](const ZTFileKeyRef& key) { return key->path() != path; });
    leaving.insert(leaving.end(), std::make_move_iterator(merged), std::make_move_iterator(m_mergedKeys.end()));
    m_mergedKeys.erase(merged, m_mergedKeys.end());
    if (foundation::UndoManager* undo = undoManager())
        for (const ZTFileKeyRef& key : leaving)
            undo->removeAllActionsWithTarget(key.get());
}

// Finds the tagger an undo step acts on, reading the file again if its tagger was dropped. Null
// means there is no reader or the file could not be read, and callers have to expect it.
ZTTaggerSettings* ZTDocument::taggerForUndo(const ZTFileKey& key)
{
    MAIN_THREAD;
    if (ZTTaggerSettings* tagger = taggerForFileAtPath(key.path()))
        return tagger;
    if (!m_taggerReader || m_unreadForUndo->count(&key))
        return nullptr;
    ZTTaggerSettings* tagger = nullptr;
    try {
        tagger = m_taggerReader(key.path());
    } catch (...) {
        // A reader that throws is treated like one that finds nothing.
        tagger = nullptr;
    }
    if (tagger) {
        // The file was read only for the undo, so it goes to the resting list and not into the
        // selection.
        restTagger(key.path());
        return tagger;
    }
    // Each further step of this undo for the file would only fail again.
    if (m_unreadForUndo->empty())
        foundation::MainThread::post([unread = m_unreadForUndo] { unread->clear(); });
    // Inserted after the test for empty, so only the first failure posts the clearing job. Once
    // that has run, a later undo may try the file again.
    m_unreadForUndo->insert(&key);
    return nullptr;
}

void ZTDocument::restTagger(const std::string& path)
{
    if (const auto current = m_currentIndex.find(path); current != m_currentIndex.end()) {
        const std::size_t index = current->second;
        m_currentIndex.erase(current);
        m_currentTaggers.erase(m_currentTaggers.begin() + static_cast<std::ptrdiff_t>(index));
        // Files behind the removed one move up by one, so their stored positions are written
        // again.
        for (std::size_t i = index; i < m_currentTaggers.size(); ++i)
            m_currentIndex[m_currentTaggers[i].first] = i;
    }
    stopResting(path);
    // The list may exceed kRestingTaggers here; the next restCurrentTaggers trims it.
    m_resting.push_front(path);
    m_restingIndex[path] = m_resting.begin();
}

ZTTaggerSettings* ZTDocument::currentTaggerAtIndex(std::size_t index) const
{
    MAIN_THREAD;
    return index < m_currentTaggers.size() ? m_currentTaggers[index].second : nullptr;
}

ZTTaggerSettings* ZTDocument::currentTaggerForFileAtPath(const std::string& path) const
{
    MAIN_THREAD;
    const auto found = m_currentIndex.find(path);
    return found == m_currentIndex.end() ? nullptr : m_currentTaggers[found->second].second;
}

ZTTaggerSettings* ZTDocument::taggerForFileAtPath(const std::string& path) const
{
    MAIN_THREAD;
    auto found = m_allTaggers.find(path);
    return found == m_allTaggers.end() ? nullptr : found->second.get();
}

// ---- Batch flags ----

bool ZTDocument::shouldBatchModifyTag(int tag) const
{
    MAIN_THREAD;
    if (tag < kFirstBatchTag || tag > kLastBatchTag)
        return false;
    return m_batchTags[static_cast<std::size_t>(tag - kFirstBatchTag)];
}

void ZTDocument::setShouldBatchModify(bool flag, int tag)
{
    MAIN_THREAD;
    if (tag == kBatchAll) {
        // Setting the whole table registers no undo step and posts no notification, unlike a
        // single flag.
        m_batchTags.fill(flag);
        return;
    }
    // The file name is never batch-edited; an index past the table is refused rather than
    // written beyond it.
    if (tag < kFirstBatchTag || tag > kLastBatchTag)
        return;
    const bool old = shouldBatchModifyTag(tag);
    // Undoing calls this method with the old value, so it registers the way back in turn and
    // announces the change like any other.
    undoManager()->registerUndo(this, [this, old, tag] { setShouldBatchModify(old, tag); });
    m_batchTags[static_cast<std::size_t>(tag - kFirstBatchTag)] = flag;
    // Posted after the flag is written, so observers that ask the document get the new value.
    foundation::NotificationCenter::defaultCenter().post(
        ZTBatchSettingChangedNotification, this, { { "State", flag }, { "Tag", tag } });
}

std::vector<bool> ZTDocument::batchSettings() const
{
    MAIN_THREAD;
    return std::vector<bool>(m_batchTags.begin(), m_batchTags.end());
}

void ZTDocument::setBatchSettingsFromArray(const std::vector<bool>& flags)
{
    MAIN_THREAD;
    // An array of another length is ignored as a whole, so the table is never partly replaced. A
    // matching one is copied without undo step or notification.
    if (flags.size() != kNumberOfBatchFlags)
        return;
    std::copy(flags.begin(), flags.end(), m_batchTags.begin());
}
