#pragma once
// The presenter of the search set-up sheet: the folders the loop index holds, in the index's
// order, with whether each takes part in searches, its state and its number of files; adding a
// folder (one that overlaps a folder of the index is refused), removing folders, reading the
// selected ones again in the background while the status line follows, reading all of them, and
// stopping. Every change that affects searching is posted as SearchSetupChangedNotification.
// Main thread only. The engine is asked for afresh by every operation.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/Files/SearchSetupView.h"

extern const char* const SearchSetupChangedNotification;
extern const char* const SearchSetupEnteredNotification;
extern const char* const SearchSetupExitedNotification;
// Localization keys of the index states 0 to 5.
extern const std::array<const char*, 6> IndexStates;

// How a chosen folder relates to the folders of the index.
enum : std::int32_t {
    DirectoryIsIndexed = 0,
    DirectoryContainsIndex = 1,
    DirectoryInsideIndex = 2,
    DirectoryUnrelated = 3,
};

class SearchSetup {
public:
    using EngineSource = std::function<loop::CSearchEngineRef()>;

    // Seconds between two readings of the background status.
    static constexpr double kProgressInterval = 0.25;

    SearchSetup();
    ~SearchSetup();
    SearchSetup(const SearchSetup&) = delete;
    SearchSetup& operator=(const SearchSetup&) = delete;

    void setView(SearchSetupView* view) { m_view = view; }
    SearchSetupView* view() const { return m_view; }
    // Where the engine comes from: the search controller's.
    void setController(EngineSource source) { m_controller = std::move(source); }
    // What the user should know of the index and can do about it (shown on the status line
    // while nothing runs); empty for nothing.
    void setNoticeSource(std::function<std::string()> source) { m_notice = std::move(source); }
    // Starts following SearchSetupChangedNotification.
    void awakeFromNib();
    void prepForSheet();

    // Actions.
    void addDirectory();
    void deleteDirectoryIndex();
    void checkboxClicked();
    void indexDirectoryNow();
    void indexAllDirectoriesNow();
    void stopIndexing();
    void done();
    void sheetDidEnd(int returnCode);

    void runIndexingProgress();
    void progressTimer(ui::Timer& timer);
    void searchSetupChanged();
    void tableViewSelectionDidChange();

    // The table's rows and values, by column identifier.
    int numberOfRows();
    bool enabledAt(int row);
    // The folder as its components' names joined by ":" while it exists, else its plain path.
    std::string directoryAt(int row);
    std::string indexSizeAt(int row);
    std::string stateAt(int row);

    // The status line for a reading of the background status. The localized formats are filled
    // with numbers only: a translation's other conversions print as they are.
    static std::string statusText(const loop::SearchIndexingStatus& status);

    std::int32_t directoryRelationship(const std::string& path);
    // Adds a chosen folder: what the open panel's answer leads to.
    void addChosenDirectory(const std::string& path);
    int currentlyIndexingRow() const { return m_currentlyIndexingRow; }

private:
    loop::CSearchEngineRef searchEngine() const;
    loop::CIndexFileRef indexAt(int row);
    void setButtons(bool idle);
    // The status line while nothing runs: the index's notice, else "Idle".
    std::string idleText() const;
    // False for an index that can only be searched, or none.
    bool indexCanChange() const;
    void postChanged();

    SearchSetupView* m_view = nullptr;
    EngineSource m_controller;
    std::function<std::string()> m_notice;
    std::int32_t m_currentlyIndexingRow = -1;
    // The running progress timer: one for every run it follows, invalidated with the sheet.
    foundation::Ref<ui::Timer> m_progressTimer;
    foundation::ObserverToken m_changedObserver;
};
