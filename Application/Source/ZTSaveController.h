#pragma once
// Writes the edited tags of loop files: every tag of a tag model goes into the file's parser and
// the loop-media writer makes a complete AIFF file of the tags and the audio. An AIFF file is
// written over itself (or to the chosen save location); a WAV file is converted into an AIFF
// file in the "converted" folder beside it, and the file list then shows the new file instead.
// The file being replaced is never touched until its successor is complete on disk, so a failed
// save leaves it as it was and its tags still edited. It also owns the prompts of saving: the
// save-or-discard question, the progress sheet and the conversion question. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>

#include "Foundation/Object.h"
#include "Plinthe/Formats/CAIFWriter.h"
#include "UI/DialogService.h"

class QDialog;
class QLabel;
class QProgressBar;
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

    // Writes every tagger, with progress; then the list swaps the converted files. Answers
    // whether every file was written.
    bool saveSettingsInArray(const std::vector<ZTTaggerSettings*>& taggers);
    // Writes one tagger's file to where its path leads; false when nothing was written.
    bool saveSettings(ZTTaggerSettings* tagger, const std::string& path);
    // Where the file at path is written, asking what is needed; nothing when the save of this
    // file is cancelled.
    std::optional<std::string> convertFilePathForWrite(const std::string& path);
    void promptEditChangeForAIFF(const std::string& target);
    const SwapList& filesToSwap() const { return m_filesToSwap; }

    // Tests make writers that fail.
    static void setWriterFactory(WriterFactory factory);

    int totalToSave() const { return m_totalToSave; }
    int currentlySaving() const { return m_currentlySaving; }
    QDialog* saveSheet() const;

private:
    QWidget* mainWindow() const;
    void showProgress(const std::string& title, const std::string& path);
    void writeFile(ZTTaggerSettings* tagger, const std::string& target, bool isNew);
    void alertUnableToSave(const std::string& target);

    QPointer<QDialog> m_saveSheet;
    QElapsedTimer m_saveStarted;
    QLabel* m_saveFilePath = nullptr;
    QProgressBar* m_saveProgress = nullptr;
    QLabel* m_saveTitle = nullptr;
    bool m_apply = false;
    ApplyType m_applyType = kAsk;
    std::string m_saveLocation;
    ZTUIController* m_uiController;
    int m_totalToSave = 0;
    int m_currentlySaving = 0;
    SwapList m_filesToSwap;
};
