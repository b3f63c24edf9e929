#pragma once
// Writes the edited tags of loop files: every tag of a tag model goes into the file's parser and
// the loop-media writer makes a complete AIFF file of the tags and the audio. An AIFF file is
// written over itself (or to the chosen save location); a WAV file is converted into an AIFF
// file in the "converted" folder beside it (made with the first file written into it), and the
// file list then shows the new file instead. A save never takes the name of a file the user did
// not choose: a name a file already has on disk, that another file converted to, or that the list
// shows as a file of its own, gets a number (also in a folder chosen to save in). The
// file being replaced is never touched until its successor is complete on disk, so a failed
// save leaves it as it was and its tags still edited; the alert says which file, why, and what
// became of it. A file that another program changed since the window read it is written in its
// place only when the user says so, one moved or deleted is written where it was or to a place
// chosen only when the user says so, and one that another file of other audio replaced is not
// written at all. Each file is judged, read and replaced in one step: another copy of the program
// saving in the same folder waits its turn and then finds the file changed; all that is kept of the
// file is read from the one file judged, and a program that changed it meanwhile without waiting
// is found before the new file takes its place. It also owns the prompts of saving: the
// save-or-discard question, the progress sheet (a count and a Cancel; the window's presenter runs
// the files as long work) and the conversion question. Main thread only.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include "Application/ZTFileStamp.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "Plinthe/IO/IFile.h"
#include "UI/Dialogs/DialogService.h"

class QDialog;
class ZTProgressSheet;
class ZTTaggerSettings;
class ZTUIController;

class ZTSaveController : public foundation::Object {
public:
    // What to do after a WAV file was converted: the answer of the conversion question.
    enum ApplyType : std::int32_t { kAsk = 0, kCancel = 1, kSwitchToAIFF = 2, kKeepWAV = 3 };
    using WriterFactory
        = std::function<loop::CAIFWriterRef(const std::filesystem::path&, const loop::IFileParserRef&, bool isNew)>;
    using SwapList = std::vector<std::pair<std::string, std::string>>; // WAV path, AIFF path

    // controller: the window whose sheets these are (not retained); may be null.
    explicit ZTSaveController(ZTUIController* controller = nullptr);
    ~ZTSaveController() override;

    // Save, don't save or cancel: 1, 0 or -1 as the sheet ends.
    static ui::AlertRequest promptSaveSheet();
    // An AIFF file path or a folder that receives the next saves; empty for none.
    const std::string& saveLocation() const { return m_saveLocation; }
    void setSaveLocation(const std::string& location) { m_saveLocation = location; }

    // The conversion question's buttons: tag 0 switches to the AIFF file, 1 keeps the WAV file,
    // -1 cancels, any other asks again.
    void switchEdit(int tag);
    void applyEdit(bool state) { m_apply = state; }
    void cancelSave() { m_applyType = kCancel; }
    ApplyType applyType() const { return m_applyType; }
    bool appliesToAll() const { return m_apply; }

    // A save under way for as long as one lives: its questions, alerts and progress turn the event
    // loop, and a save asked for meanwhile (a key typed then) must not run inside it, where it
    // would take that save's place to write to and its answers. It runs once the last one ends.
    class UnderWay {
    public:
        explicit UnderWay(ZTSaveController& saving);
        ~UnderWay();
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;

    private:
        foundation::Ref<ZTSaveController> m_saving;
    };
    bool isSaving() const { return m_savesUnderWay > 0; }
    // Every way into a save comes through here: the action runs at once when no save is under way
    // and none waits, else after them, from the event loop, in the order asked.
    void runWhenSaved(std::function<void()> action);
    // Whether an action given now would wait.
    bool mustWait() const { return isSaving() || !m_afterSaving.empty(); }

    // Writes every tagger, with progress; then the list swaps the converted files. Answers
    // whether every file was written.
    bool saveSettingsInArray(const std::vector<ZTTaggerSettings*>& taggers);
    // Writes one tagger's file to where its path leads; false when nothing was written.
    bool saveSettings(ZTTaggerSettings* tagger, const std::string& path);
    // Where the file at path is written, asking what is needed; nothing when the save of this
    // file is cancelled. An AIFF file (sourceIsAIFF, known by its contents, not its name) is
    // written over itself under its own name; any other file converts to a new AIFF file.
    std::optional<std::string> convertFilePathForWrite(const std::string& path, bool sourceIsAIFF);
    // The file a save panel's answer names: the answer itself when it ends in an AIFF extension
    // (any case), else the answer with ".aiff", numbered when a file already has that name.
    static std::string aiffNameForChosenPath(const std::string& chosen);
    void promptEditChangeForAIFF(const std::string& target, const std::string& source);
    // How the question names the type of the file kept: "WAV", "AIFF", else its extension.
    static std::string fileKindName(const std::string& path);
    // The questions it asks: where the file cannot go (Choose Another, Try Again, Cancel), and
    // whether to go on editing the converted AIFF file made from source (with the check box
    // "apply to all").
    static ui::AlertRequest unusableTargetPrompt(const std::string& path, const std::string& reason);
    static ui::AlertRequest convertPrompt(const std::string& target, const std::string& source, bool applyToAll);
    // The questions before writing a file in its own place that another program changed since the
    // window read it (Save Anyway, Cancel), or moved or deleted (Save As..., Save Here, Cancel).
    static ui::AlertRequest changedPrompt(const std::string& path);
    static ui::AlertRequest gonePrompt(const std::string& path);
    const SwapList& filesToSwap() const { return m_filesToSwap; }

    // Tests make writers that fail.
    static void setWriterFactory(WriterFactory factory);
    // Tests: runs while a save holds its turn at the folder, with the file at the tagger's place
    // (path) checked and read, before its audio is copied: where another program may act on it.
    static void setBeforeCopyHook(std::function<void(const std::string& path)> hook);

    int totalToSave() const { return m_totalToSave; }
    int currentlySaving() const { return m_currentlySaving; }
    QDialog* saveSheet() const;
    // The progress sheet of a save, as the window's presenter asks for it: the file at hand, done
    // of total, and a Cancel that stops the save after the file being written.
    void showSaveProgress(const std::string& path, std::size_t done, std::size_t total);
    void endSaveProgress();

private:
    QWidget* mainWindow() const;
    // Runs the next waiting action from the event loop, unless a save is under way then.
    void runWaitingSoon();
    // The file at path as it is on disk now, every part read; raises when it is no loop file.
    static loop::IFileRef readFileNow(const std::string& path);
    // Whether the tagger's file may be written now that another program changed, replaced, moved
    // or deleted it (change) since the window read it: asks or tells first. sourceIsAIFF: the file
    // is written over itself unless a place was chosen. chosen: where the user chose to write a
    // file gone from its place instead (empty: where it was asked to go).
    bool mayWrite(ZTTaggerSettings* tagger, ZTFileStamp::Change change, bool sourceIsAIFF, std::string& chosen);
    // What a write found at the tagger's place: the file written there, or, when nothing was
    // written, the file that stood there instead of the one judged.
    struct Written {
        bool done = false;
        ZTFileStamp place;
    };
    // Writes the tagger's file to the target in one step against the other saves of its folder:
    // the file at the tagger's place is judged, read and replaced while none of them acts on the
    // folder, and all of it is read from the one file judged. judged: the file the user means to
    // save over; mayBeGone: the user said to save a file gone from its place. Writes nothing when
    // the file there is not the one judged, or another program put another in its place while it
    // was written.
    Written writeFile(
        ZTTaggerSettings* tagger, const std::string& target, bool isNew, const ZTFileStamp& judged, bool mayBeGone);
    // The failure of writing target: the reason, and what became of the file and the edits.
    // failureKey: what failed, the reading of the file or the writing of the target.
    void alertUnableToSave(
        const std::string& target, const char* failureKey, const std::string& reason, const std::string& outcomeKey);
    // Where a file converts to in the folder: its name, or its name with a number when a file is
    // there already, another file converted to that name or the list shows it as a file of its
    // own. The file itself, or this window's earlier conversion of it, is written over.
    std::filesystem::path conversionTarget(const std::filesystem::path& folder, const std::string& source) const;
    // Whether the target is one this save may write, and else why not (a localized text).
    bool isUsableTarget(const std::filesystem::path& target, const std::filesystem::path& folder, bool conversion,
        std::string& reason) const;

    QPointer<ZTProgressSheet> m_saveSheet;
    // The title of the file being saved ("Saving “x” (3 of 200)").
    std::string m_currentTitle;
    bool m_apply = false;
    ApplyType m_applyType = kAsk;
    std::string m_saveLocation;
    ZTUIController* m_uiController;
    int m_totalToSave = 0;
    int m_currentlySaving = 0;
    int m_savesUnderWay = 0;
    // Actions that wait for the saves under way, and whether the next is on its way to run.
    std::deque<std::function<void()>> m_afterSaving;
    bool m_runWaitingPending = false;
    SwapList m_filesToSwap;
    // Where the last file saved went; empty when it was not saved.
    std::string m_lastTarget;
    // The AIFF files this window converted WAV files to, with the WAV file each came from.
    std::map<std::string, std::string> m_convertedFrom;
};
