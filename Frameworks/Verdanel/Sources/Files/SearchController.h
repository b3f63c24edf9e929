#pragma once
// The search side of the loop browser, as a presenter without widgets. It owns one loop search
// engine for its whole life, turns the keyword vocabulary of the loop library into keyword lists
// and keyword buttons (one keyword per keyword type on every button, the fifth chosen by the user
// and shared with every other browser), runs searches with the chosen keywords, the key-type,
// time-signature and name filters and the root note of the song's key, lists the matched keywords
// with their counts, and shows the results of the chosen ones sorted and cut into pages. A chosen
// result is previewed through the browser; results can be dragged out, added to the favourites,
// put in place of the song's selected loops, opened in the tagging application and shown in the
// file manager.
//
// Searches run on a thread of their own (BackgroundSearch): typing into the name field never
// waits for the index; while one search runs, newer requests wait in its place, and only the
// answer of the newest is shown. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QVariant>

#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/OrganizedSearchResults.h"
#include "Plinthe/Search/SearchFilters.h"
#include "Plinthe/Search/SearchKey.h"
#include "Plinthe/Support/LocalizedKeyword.h"
#include "Verdanel/Files/BridgedFileIndexInfo.h"
#include "Verdanel/Files/BridgedSearchResults.h"
#include "Verdanel/Files/CustomKeywordButtonCell.h"
#include "Verdanel/Files/CustomKeywordMenu.h"
#include "Verdanel/Files/FileTableItems.h"
#include "Verdanel/Files/KeywordButtonMatrix.h"
#include "Verdanel/Files/SearchControllerView.h"

class BackgroundSearch;
class SearchBrowser;
class SearchHostDocument;
class SearchSetup;
struct SearchControllerData;

// Posted by a controller whose user chose a custom keyword; object: that controller's keyword matrix.
extern const char* const CustomSearchButtonsChangedNotification;

class SearchController : public foundation::Object, public CustomKeywordButtonCell::TitleFitter {
public:
    // Keyword types, the tags of the keyword-type pop-up.
    enum : std::int32_t {
        KeywordTypeAll = 0,
        KeywordTypeInstruments = 1,
        KeywordTypeGenres = 2,
        KeywordTypeDescriptors = 3,
        KeywordTypeCustom = 4,
    };
    // The grid of keyword buttons.
    static constexpr int kButtonRows = 6;
    static constexpr int kButtonColumns = 4;
    // Pages never hold more rows than this, whatever the preference says (and at least one).
    static constexpr std::int32_t kLargestPage = 1000;

    // Where the keyword dictionary and the button defaults come from: the loop library's and this
    // library's resources unless a test hands its own. None: the resource cannot be read.
    struct Resources {
        std::function<std::optional<foundation::PropertyList>()> keywordDictionary;
        std::function<std::optional<foundation::PropertyList>()> buttonDefaults;
    };
    static Resources libraryResources();

    // An item of the results' context menu, and the files of a drag out of the results.
    using ContextMenuItem = FileContextMenuItem;
    using DraggedFiles = DraggedFileList;

    // Makes the engine and the keyword vocabulary; the view and awakeFromNib follow.
    explicit SearchController(SearchBrowser* browser = nullptr, Resources resources = libraryResources());
    // Stores the view kind (the shared browser's controller only) and the custom keywords.
    ~SearchController() override;
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    // Not owned. Without a view nothing is shown and every control reads as at its start.
    void setView(SearchControllerView* view);
    SearchControllerView* view() const { return m_view; }
    // Not owned; the browser tells the controller when it goes (null).
    void setFileBrowser(SearchBrowser* browser);
    SearchBrowser* fileBrowser() const { return m_fileBrowser; }
    // Fills the keyword list and the buttons, and restores the view kind, the key check box, the
    // page size and the sort order.
    void awakeFromNib();

    const loop::CSearchEngineRef& searchEngine() const;
    SearchSetup& searchSetup() const { return *m_searchSetup; }
    KeywordButtonMatrix& keywordMatrix() const { return *m_keywordMatrix; }
    const CustomKeywordMenu& customButtonsMenu() const { return m_customButtonsMenu; }

    // The sorted name lists of the keyword dictionary.
    const std::vector<std::string>& instrumentArray() const { return m_instrumentArray; }
    const std::vector<std::string>& genreArray() const { return m_genreArray; }
    const std::vector<std::string>& descriptorArray() const { return m_descriptorArray; }
    void setInstrumentArray(std::vector<std::string> names) { m_instrumentArray = std::move(names); }
    void setGenreArray(std::vector<std::string> names) { m_genreArray = std::move(names); }
    void setDescriptorArray(std::vector<std::string> names) { m_descriptorArray = std::move(names); }
    // Every keyword of the dictionary, in the keys' order: a keyword's index number is its place.
    const std::vector<loop::SearchKeyInfo>& vocabulary() const;
    // The keywords the index holds.
    const std::vector<loop::SearchKeyInfo>& keywordList() const;

    // The keyword vocabulary (once per controller) and its three parts.
    void loadKeywordDictionary();
    void loadInstrumentKeys(const foundation::PropertyList& instrumentTypes);
    void loadGenres(const foundation::PropertyList& genres);
    void loadDescriptors(const foundation::PropertyList& descriptors);
    // Asks the engine for its keywords and lists them all.
    void loadKeywords();
    // Re-reads the keywords when the index changed since they were read (a run or a change on disk
    // added or dropped some, or the index was made anew): the lists and buttons follow, the
    // search and its results stay. While the index is mended nothing is re-read; once it is, the
    // search shown is asked again. A timer asks every second.
    void followIndexChanges();
    void showIndexNotice();
    // The keywords of a category (0: all; 1 takes sub-instruments too), sorted by their text.
    std::vector<foundation::Ref<LocalizedKeyword>> translateKeywordList(
        const std::vector<loop::SearchKeyInfo>& keywords, std::int32_t category) const;
    // The keyword's index number; -1 when the vocabulary does not hold it.
    std::int32_t indexOfKeyword(const loop::SearchKeyInfo& keyword) const;
    std::int32_t indexOfKeywordNamed(std::string_view name) const;
    void keywordTypesChanged();
    void generateCustomKeywordList(std::vector<loop::SearchKeyInfo>& keywords) const;
    void initializeMatrix();
    void initializeButtonsFromDefaults();
    // Appends one keyword to every button: the names in button order ("" for none); none at all
    // when there is no list.
    void assignButtonKeywordArray(const std::optional<std::vector<std::string>>& names);
    void setButtonKeywords(std::int32_t type);
    // The text shortened to a button's width.
    std::string displayableTitleForKeyword(const std::string& keyword) const override;
    // A choice from the custom keyword menu: the item's tag names the keyword.
    void customButtonClicked(std::int32_t tag);
    const std::vector<foundation::Ref<LocalizedKeyword>>& localizedKeywordArray() const
    {
        return m_localizedKeywordArray;
    }

    // The two views and the set-up sheet.
    void columnsSelected();
    void buttonsSelected();
    bool buttonsBeingDisplayed() const { return m_buttonsBeingDisplayed; }
    void setTabNavigationOrder();
    void setup();
    bool searchSetupEnabled() const;
    void appWillBecomeActive();

    // What the browser keeps of the tab: the view kind and the pop-ups' selected places.
    bool showsColumns() const;
    std::int32_t keywordTypeIndex() const;
    std::int32_t signatureIndex() const;
    std::int32_t keyTypeIndex() const;
    void selectKeywordTypeIndex(std::int32_t index);
    void selectSignatureIndex(std::int32_t index);
    void selectKeyTypeIndex(std::int32_t index);
    void selectColumnsOrButtonsTag(int tag);
    void setAllowsMultipleSelection(bool allows);
    void setUseAcceleratedDrawingForResults(bool accelerated);
    bool usesAcceleratedDrawingForResults() const { return m_acceleratedDrawing; }

    // Requests and pages.
    void doSearch(KeywordButtonMatrix* sender);
    void getKeywords(std::vector<loop::SearchKey>& keywords, KeywordButtonMatrix* sender);
    static std::int16_t mapKeyTypeMenu(int tag);
    static tagging::TimeSignature mapSignatureMenu(int tag);
    void convertResultsToBridged(const loop::OrganizedSearchResults& results);
    void clearSearch();
    std::pair<std::int32_t, std::int32_t> getResultRange();
    std::int32_t buildFlattenedResults();
    void displayResults();
    void displayMatchCount(std::int32_t first, std::int32_t last, std::int32_t total);
    void previousSearchResults();
    void nextSearchResults();
    // A click on a keyword button; the matrix holds the cell and the modifier keys of its press.
    void keywordClicked(KeywordButtonMatrix* sender);
    void nameFilterChanged();
    void timeSignatureChanged();
    void keyTypeChanged();
    void keyFilterClicked();
    void tableViewSelectionDidChange(SearchControllerView::Table table);
    void mouseDownInHeaderOfTableColumn(const std::string& identifier);
    void tableViewColumnDidMove();
    void tableViewColumnDidResize();
    void searchResultsHeaderWasClicked();
    void documentKeyChanged();
    // No search waits, runs or has an answer on its way.
    bool searchIsIdle() const;

    std::int32_t searchResultCount() const { return m_searchResultCount; }
    std::pair<std::int32_t, std::int32_t> resultRange() const { return m_resultRange; }
    std::int32_t searchResultMaxToReturn() const { return m_searchResultMaxToReturn; }
    const std::vector<foundation::Ref<BridgedSearchResults>>& keywordArray() const { return m_keywordArray; }
    const std::vector<foundation::Ref<BridgedSearchResults>>& resultsArray() const { return m_resultsArray; }
    BridgedSearchResults* mostMatches() const { return m_mostMatches; }
    const std::vector<foundation::Ref<BridgedFileIndexInfo>>& flattenedResultsArray() const
    {
        return m_flattenedResultsArray;
    }
    const std::string& sortingColumnIdentifier() const { return m_sortingColumnIdentifier; }
    bool ascending() const { return m_ascending; }

    // The three tables' rows and values, by column identifier.
    int numberOfRows(SearchControllerView::Table table) const;
    QVariant objectValue(SearchControllerView::Table table, const std::string& column, int row) const;
    // Whether the result's file exists, as found when its page was built (or the application last
    // became active): drawing asks no file system.
    bool resultFileExists(int row) const;
    // The path of a result row; none outside the page.
    std::optional<std::string> pathForRow(int row) const;
    std::optional<std::string> pathForSelectedRow() const;
    void resultClicked(const std::string& path);

    // Favourites.
    void updateFavoriteButton();
    void favoritesChanged();
    // The favourite button's click: adds or removes, as its title says.
    void favoriteButtonClicked();
    // The senders the view passes for the favourite button and for the items of the context menu.
    foundation::Object* favoriteButtonSender() const { return m_favoriteButtonSender.get(); }
    foundation::Object* contextualMenuSender() const { return m_contextualMenuSender.get(); }
    int contextualMenuRow() const { return m_contextualMenuRow; }

    // The menu actions (the browser passes them while its Search tab is shown).
    void addFavorite(foundation::Object* sender);
    void removeFavorite(foundation::Object* sender);
    void replaceSelectedLoops(foundation::Object* sender);
    void openInEditor(foundation::Object* sender);
    void revealInFileViewer(foundation::Object* sender);
    // A context-menu item chosen: its action goes to the browser with the menu as sender.
    void contextMenuItemChosen(const std::string& action);

    // Drags out of the results: false when none may start.
    bool writeRows(SearchControllerView::Table table, const std::vector<int>& rows, DraggedFiles& files);
    // The context menu of a cell: none outside the results.
    std::optional<std::vector<ContextMenuItem>> menuForTableColumn(
        SearchControllerView::Table table, const std::string& column, int row);

private:
    struct PendingReselection {
        std::uint64_t serial;
        std::string path;
        bool wasPlaying;
    };

    void observeNotifications();
    // The keyword buttons (true) or columns, here and, from a document browser, in the shared one.
    void showKeywordView(bool buttons);
    // Any trigger of a new search: the next page read starts at page one.
    void searchFromPageOne(KeywordButtonMatrix* sender);
    void changeFavorite(foundation::Object* sender, bool add);
    void customSearchButtonChanged(const KeywordButtonMatrix* poster);
    void searchSetupChanged();
    void searchAnswered(std::uint64_t serial, const loop::OrganizedSearchResultsRef& results, std::int32_t count);
    // The search shown, asked again; the file chosen in its results is chosen again in the answer.
    void searchAgainKeepingChoice();
    // Lists the keywords again when the index's changed; answers whether a search followed.
    bool relistChangedKeywords();
    void reselectAfterKeyChange(const PendingReselection& reselection);
    void rebuildCustomButtonsMenu();
    // The keywords the list shows for a type of the pop-up, from the index's vocabulary or the custom buttons.
    void listKeywordsOfType(std::int32_t type);
    // Lists them again with the same keywords chosen, wherever their rows went; answers whether
    // every chosen keyword is still listed.
    bool relistKeywordsKeepingChoice(std::int32_t type);
    void enableButtonForKeyword(CustomKeywordButtonCell& cell, const LocalizedKeyword& keyword);
    bool keywordListHolds(std::int32_t indexNumber) const;
    void refreshFileExistence();
    std::int32_t readPageSize() const;
    SearchHostDocument* currentDocument() const;
    static std::string localized(const std::string& key);

    SearchBrowser* m_fileBrowser;
    // Whether the browser is the shared one, as it said while it was there.
    bool m_fileBrowserIsShared = false;
    SearchControllerView* m_view;
    std::unique_ptr<SearchControllerData> m_cpp;
    std::unique_ptr<SearchSetup> m_searchSetup;
    foundation::Ref<KeywordButtonMatrix> m_keywordMatrix;
    CustomKeywordMenu m_customButtonsMenu;
    foundation::Ref<foundation::Object> m_favoriteButtonSender;
    foundation::Ref<foundation::Object> m_contextualMenuSender;
    std::vector<foundation::ObserverToken> m_observers;

    int m_contextualMenuRow = -1;
    bool m_buttonsBeingDisplayed = false;
    bool m_acceleratedDrawing = false;
    // The keyword list's rows are being chosen again after a relisting: no search follows.
    bool m_restoringKeywordChoice = false;
    std::vector<foundation::Ref<LocalizedKeyword>> m_localizedKeywordArray;
    std::vector<foundation::Ref<BridgedSearchResults>> m_keywordArray;
    BridgedSearchResults* m_mostMatches = nullptr;
    std::vector<foundation::Ref<BridgedSearchResults>> m_resultsArray;
    std::vector<foundation::Ref<BridgedFileIndexInfo>> m_flattenedResultsArray;
    // Whether each row's file existed when last looked at.
    std::vector<bool> m_flattenedResultsExist;
    std::optional<std::string> m_pendingSortColumn;
    std::optional<foundation::PropertyList> m_buttonDefaults;
    std::vector<std::string> m_instrumentArray;
    std::vector<std::string> m_genreArray;
    std::vector<std::string> m_descriptorArray;
    std::pair<std::int32_t, std::int32_t> m_resultRange { 0, -1 };
    bool m_searchInProgress = false;
    std::int32_t m_searchResultCount = 0;
    std::int32_t m_searchResultMaxToReturn = 0;
    std::string m_sortingColumnIdentifier;
    bool m_ascending = true;
    // What the favourite button does when clicked: add (true) or remove.
    bool m_favoriteButtonAdds = true;
    std::optional<PendingReselection> m_pendingReselection;
    Resources m_resources;
};
