#pragma once
// The application's one document: the whole tagging workspace rather than one file. It owns a
// tag model for every file shown since the file entered the list, knows which of them are
// selected (none, one or several) and which tags a batch edit of several files may change.
// Closing with unsaved edits asks to save all, discard or cancel; a save that fails keeps the
// document open. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Application/ZTFileKey.h"
#include "Application/ZTTaggerSettings.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Documents/Document.h"

class ZTFileSelection;

class ZTDocument : public ui::Document {
public:
    enum TaggingState : std::int32_t { kNoFileSelected = 0, kOneFileSelected = 1, kSeveralFilesSelected = 2 };
    // Batch flags are kept for tags 2 to 22, at index tag - 2.
    static constexpr int kFirstBatchTag = 2;
    static constexpr int kLastBatchTag = 22;
    static constexpr std::size_t kNumberOfBatchFlags = kLastBatchTag - kFirstBatchTag + 1;
    // Tags of the batch check boxes with a meaning of their own.
    enum BatchTag : int {
        kBatchAll = 0,
        kBatchFileName = 1,
        kBatchAuthor = 2,
        kBatchCopyright = 3,
        kBatchComment = 4,
        kBatchKey = 5,
        kBatchScale = 6,
        kBatchFileType = 7,
        kBatchInstrument = 8,
        kBatchGenre = 9,
        kBatchFirstStyle = 10,
        kBatchLastStyle = 18,
        kBatchNumberOfBeats = 19,
        kBatchTimeSignature = 21,
    };
    // Writes every edited tagger; answers whether all were saved.
    using SaveAllChanges = std::function<bool(ZTDocument&)>;
    // Ends the typing in the window's fields, so that text typed and not yet taken counts as an edit.
    using CommitEditing = std::function<void(ZTDocument&)>;
    // Runs the action once no save of the document is under way (at once when none is).
    using SaveTurn = std::function<void(ZTDocument&, std::function<void()> action)>;
    // Makes the window controller of the document.
    using WindowControllerFactory = std::function<foundation::Ref<ui::WindowController>(ZTDocument&)>;

    ZTDocument();
    ~ZTDocument() override;

    // The save controller and the main window are installed by the parts that make them.
    static void setSaveAllChanges(SaveAllChanges save);
    static void setSaveTurn(SaveTurn turn);
    static void setCommitEditing(CommitEditing commit);
    static void setWindowControllerFactory(WindowControllerFactory factory);
    // True while the edits are saved because the document closes.
    static bool isSavingAtClose();

    void makeWindowControllers() override;
    ui::WindowController* controller() const;
    // The application's name: the window stands for no one file.
    std::string displayName() const override;
    // Whether any tagger has unsaved edits.
    bool isDocumentEdited() const override;
    // Each tagger says whether it has unsaved edits whenever its change count changes, so that
    // the question costs nothing however many files are open.
    void noteTaggerEdited(ZTTaggerSettings* tagger, bool edited);
    // Whether a selected file has unsaved edits: one shown, or one selected in the list though it
    // is missing there (its edits are still the user's to save).
    bool hasEditedCurrentTaggers() const;
    // The taggers of the selected files, as a Save writes them: the current ones, then those of
    // files selected in the list while they are missing.
    std::vector<ZTTaggerSettings*> selectedTaggers() const;
    // Shows isDocumentEdited in the windows, whatever the change.
    void updateChangeCount(ChangeType change) override;
    bool readFromFile(const std::string& path, const std::string& type) override;
    // Waits for a save under way, then asks (when anything is unsaved); its Save All waits its
    // turn as well. A close asked for while one is being decided is refused: the first decides.
    void canCloseDocument(CloseCompletion completion) override;
    // Save, don't save or cancel, under the title of that key.
    static ui::AlertRequest savePrompt(const std::string& titleKey);
    // The question before closing (and quitting) with unsaved edits: Save All, Don't Save, Cancel.
    static ui::AlertRequest closePrompt();
    bool validateMenuItem(const ui::MenuItem& item) override;

    // The file list's selection, for undo; not owned, null until the list exists.
    ZTFileSelection* fileSelection() const { return m_fileSelection; }
    void setFileSelection(ZTFileSelection* selection) { m_fileSelection = selection; }
    // Called with each path the document is asked to read (the file list adds them).
    void setFileReader(std::function<void(const std::string&)> reader) { m_fileReader = std::move(reader); }
    // "Instrument Types" and "Genres", read once.
    const foundation::PropertyList& keywordDictionary() const;
    std::vector<std::string> genres() const;
    // 0 for none, else 1 + the genre's place in the genres.
    int indexOfGenre(const std::string& genre) const;

    // Files shown before and now not selected whose taggers (with their open file and audio) are
    // kept for a quick return, the most recently shown first; older ones are let go (and read
    // again when shown again), unless they hold edits.
    static constexpr std::size_t kRestingTaggers = 32;

    // Taggers: those of the selection, those of files with unsaved edits, and the few last shown.
    std::vector<ZTTaggerSettings*> allTaggers() const;
    // In the order the files were selected; index 0 is "the first" of several.
    std::vector<ZTTaggerSettings*> currentTaggers() const;
    std::vector<AudioSource*> currentAudioSources() const;
    void resetCurrentTaggers();
    void clearCurrentTaggers();
    void addTagger(ZTTaggerSettings* tagger, const std::string& path);
    // Makes an existing tagger current; false when the file has none.
    bool selectTaggerForFileAtPath(const std::string& path);
    // The file leaves the document: its tagger (alive until the main thread's current work is
    // done) and the undo steps of its edits.
    void removeTaggerForFileAtPath(const std::string& path);
    void removeTaggersForFilesAtPaths(const std::vector<std::string>& paths);
    // A tagger that could not read its file leaves; the undo steps of the file's edits stay.
    void removeUnreadTagger(const std::string& path);
    ZTTaggerSettings* currentTaggerAtIndex(std::size_t index) const;
    ZTTaggerSettings* currentTaggerForFileAtPath(const std::string& path) const;
    ZTTaggerSettings* taggerForFileAtPath(const std::string& path) const;

    // Undo steps name a file by its key, made on first use and kept while the file is listed.
    ZTFileKeyRef keyForFile(const std::string& path);
    // A save moved the file (the list now shows it at its new place): its undo steps follow it.
    void fileDidMove(const std::string& from, const std::string& to);
    // The tagger an undo step of the key's file edits: the one kept, or, once that one has gone
    // to rest, the file read again (resting, not selected); null when it cannot be read, which
    // the reader has told the user.
    ZTTaggerSettings* taggerForUndo(const ZTFileKey& key);
    // Reads a file into a new tagger for an undo step (the window's presenter); null when it
    // cannot, once the user has been told why.
    using TaggerReader = std::function<ZTTaggerSettings*(const std::string& path)>;
    void setTaggerReader(TaggerReader reader) { m_taggerReader = std::move(reader); }

    TaggingState taggingState() const { return m_taggingState; }
    void setTaggingState(TaggingState state) { m_taggingState = state; }

    // False for tags outside 2 to 22.
    bool shouldBatchModifyTag(int tag) const;
    // Tag 0 sets every flag (no undo); tag 1 and tags outside 0 to 22 are refused; any other
    // registers its undo and posts "Batch Setting Changed Notification".
    void setShouldBatchModify(bool flag, int tag);
    std::vector<bool> batchSettings() const;
    // Takes exactly 21 flags; any other count is ignored.
    void setBatchSettingsFromArray(const std::vector<bool>& flags);

private:
    static std::vector<ZTTaggerSettings*> values(const std::vector<std::pair<std::string, ZTTaggerSettings*>>& list);
    void closeSheetDidEnd(int returnCode, const CloseCompletion& completion);
    // Runs the action in the saves' turn.
    void inSaveTurn(std::function<void()> action);
    // Files selected in the list and missing there, whose taggers the document still has.
    std::vector<ZTTaggerSettings*> missingSelectedTaggers() const;
    void makeCurrent(const std::string& path, ZTTaggerSettings* tagger);
    // The selection's taggers come to rest, the most recent first; the oldest beyond the limit go.
    void restCurrentTaggers();
    void stopResting(const std::string& path);
    // A tagger read for an undo step rests as the most recently shown, out of the selection.
    void restTagger(const std::string& path);
    // The file's undo steps go with it.
    void forgetFile(const std::string& path);
    // Takes the taggers out of the document, alive until the current piece of work is done.
    void dropTaggers(const std::vector<std::string>& paths);

    foundation::Ref<ui::WindowController> m_uiController;
    TaggingState m_taggingState = kNoFileSelected;
    std::vector<std::pair<std::string, ZTTaggerSettings*>> m_currentTaggers;
    // Where each selected file is in m_currentTaggers.
    std::unordered_map<std::string, std::size_t> m_currentIndex;
    std::unordered_set<ZTTaggerSettings*> m_editedTaggers;
    // Removed taggers that live on until the current piece of work is done.
    std::shared_ptr<std::vector<foundation::Ref<ZTTaggerSettings>>> m_releasing
        = std::make_shared<std::vector<foundation::Ref<ZTTaggerSettings>>>();
    std::map<std::string, foundation::Ref<ZTTaggerSettings>> m_allTaggers;
    // Paths of the resting taggers, the most recently shown first.
    std::list<std::string> m_resting;
    std::unordered_map<std::string, std::list<std::string>::iterator> m_restingIndex;
    std::array<bool, kNumberOfBatchFlags> m_batchTags {};
    ZTFileSelection* m_fileSelection = nullptr;
    std::unordered_map<std::string, ZTFileKeyRef> m_fileKeys;
    // Keys of files a save moved onto a file that had steps of its own: both lead to that file.
    std::vector<ZTFileKeyRef> m_mergedKeys;
    TaggerReader m_taggerReader;
    // Keys whose file could not be read for undo in this piece of work: told once, not tried again.
    std::shared_ptr<std::unordered_set<const ZTFileKey*>> m_unreadForUndo
        = std::make_shared<std::unordered_set<const ZTFileKey*>>();
    std::function<void(const std::string&)> m_fileReader;
    mutable std::optional<foundation::PropertyList> m_keywords;
    // The windows show the edited mark while any tagger is edited.
    foundation::ObserverToken m_fileEditedObserver;
    foundation::ObserverToken m_fileClearedObserver;
    // What updateChangeCount last showed in the windows.
    bool m_shownEdited = false;
    // A close is being decided (waiting for a save, asking, or saving).
    bool m_closeAsked = false;
};
