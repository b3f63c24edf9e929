/*
 * Drives the search tab: it builds a sorted vocabulary of keywords, fills the keyword table and
 * the button grid from it, and keeps both in step with the loop index. The constructor opens the
 * index, starts the background search and loads the vocabulary; awakeFromNib then lists the
 * index's keywords, fills the buttons and restores the saved view, so setView belongs before it.
 * Keywords are known by their position in the vocabulary, which must therefore keep its order once
 * loaded. A timer picks up index changes, and notifications carry button and set-up changes
 * between controllers.
 */
#include "Verdanel/Files/SearchController.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <utility>

#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Support/KeywordDictionary.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/Files/FileBrowser.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"
#include "Verdanel/Files/NoSearchView.h"
#include "Verdanel/Files/SearchBrowser.h"
#include "Verdanel/Files/SearchControllerData.h"
#include "Verdanel/Files/SearchSetup.h"
#include "Verdanel/VerdanelBundle.h"

using foundation::PropertyList;
using foundation::Ref;
using View = SearchControllerView;

// Posted with the changed button grid as its object, so that other controllers can copy the custom
// keywords from it.
const char* const CustomSearchButtonsChangedNotification = "Custom Search Buttons Changed Notification";

namespace {

// Entry names in the keyword dictionary, compared exactly; loadKeywordDictionary skips entries
// under other names.
constexpr const char* kKeywordDictionaryInstrumentTypes = "Instrument Types";
constexpr const char* kKeywordDictionaryGenres = "Genres";
constexpr const char* kKeywordDictionaryDescriptors = "Descriptors";

// One instance shared by the controllers that have no view. It lets m_view point at something from
// construction on, so the calls through it need no null test.
NoSearchView& noSearchView()
{
    static NoSearchView view;
    return view;
}

// Without regard to ASCII case, then by bytes: a strict order for the name lists.
bool caseInsensitiveLess(const std::string& a, const std::string& b)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 127 can have as plain char.
    const auto folded = [](unsigned char c) { return std::tolower(c); };
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return folded(static_cast<unsigned char>(x)) < folded(static_cast<unsigned char>(y)); });
    if (less)
        return true;
    // Neither less nor greater means the names are equal but for case, and then the bytes decide:
    // "Bass" comes before "bass" because 'B' is 66 and 'b' is 98.
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
        [&](char x, char y) { return folded(static_cast<unsigned char>(x)) < folded(static_cast<unsigned char>(y)); });
    return !greater && a < b;
}

// The order matters beyond display: a custom menu tag is a position in one of these lists.
void sortNames(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end(), caseInsensitiveLess); }

// The strings of an array in its order (other elements read as ""); none for what is no array.
std::optional<std::vector<std::string>> stringsOfArray(const PropertyList* list)
{
    if (!list || list->type() != PropertyList::Type::Array)
        return std::nullopt;
    std::vector<std::string> names;
    // Elements that are not strings keep their place, because assignButtonKeywordArray matches
    // names to buttons by position; dropping one would shift each name after it.
    for (const PropertyList& element : list->elements())
        names.push_back(element.type() == PropertyList::Type::String ? element.stringValue() : std::string());
    return names;
}

// A missing bundle, a missing resource and a file that cannot be read all end as none, so the
// caller simply goes on without the list.
std::optional<PropertyList> readBundlePropertyList(const char* name)
{
    try {
        Ref<foundation::Bundle> bundle = VerdanelBundle::bundle();
        if (!bundle)
            return std::nullopt;
        const auto path = bundle->pathForResource(name, "plist");
        if (!path)
            return std::nullopt;
        return foundation::PropertyListSerialization::readFile(*path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The resources are functions, not values, so nothing is read until the controller asks: the
// dictionary in its constructor, the button defaults when the grid is filled. Each answers none
// when its load throws.
SearchController::Resources SearchController::libraryResources()
{
    MAIN_THREAD;
    Resources resources;
    resources.keywordDictionary = []() -> std::optional<PropertyList> {
        try {
            return KeywordDictionary::load();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    resources.buttonDefaults = [] { return readBundlePropertyList("Button Defaults Dict"); };
    return resources;
}

// Translation is for what is shown; the vocabulary is searched by the untranslated name.
std::string SearchController::localized(const std::string& key) { return LocalizedString::forKey(key, "Verdanel"); }

SearchController::SearchController(SearchBrowser* browser, Resources resources)
    : m_fileBrowser(browser)
    , m_fileBrowserIsShared(browser && browser->isSharedFileBrowser())
    , m_view(&noSearchView())
    , m_cpp(std::make_unique<SearchControllerData>())
    , m_searchSetup(std::make_unique<SearchSetup>())
    , m_keywordMatrix(foundation::make<KeywordButtonMatrix>(kButtonRows, kButtonColumns))
    , m_favoriteButtonSender(foundation::make<foundation::Object>())
    , m_contextualMenuSender(foundation::make<foundation::Object>())
    , m_resources(std::move(resources))
{
    try {
        m_cpp->engine = loop::CSearchEngine::New();
    } catch (const std::exception& error) {
        // Without an index the search finds nothing; the browser's other tabs work on.
        std::cerr << "The loop index cannot be opened: " << error.what() << '\n';
        m_cpp->engineProblem = std::string("The loop index cannot be opened, so searches find nothing: ") + error.what()
            + ". Set $XDG_RUNTIME_DIR to a folder of your own, or make your data folder writable, and start the "
              "program again.";
    }
    // The answer is handled inside the view's perform, and an error found by the search is
    // rethrown there, so it takes the same way as one thrown by searchAnswered.
    m_cpp->search = std::make_unique<BackgroundSearch>([this](BackgroundSearch::Answer& answer) {
        m_view->perform("Search", [&] {
            if (answer.error)
                std::rethrow_exception(answer.error);
            searchAnswered(answer.serial, answer.results, answer.count);
        });
    });
    // The set-up gets functions that look the engine and the notice up when called, and gets them
    // before its own awakeFromNib runs.
    m_searchSetup->setController([this] { return m_cpp->engine; });
    m_searchSetup->setNoticeSource(
        [this] { return m_cpp->engine ? m_cpp->engine->getIndex()->notice() : m_cpp->engineProblem; });
    m_searchSetup->awakeFromNib();
    // The count at the start is the mark to compare with, so repairs that ended before this
    // controller existed do not set off a new search.
    if (m_cpp->engine)
        m_cpp->repairsEnded = m_cpp->engine->getIndex()->repairState().ended;
    // Without an engine there is nothing to follow and no timer is made. The timer's function
    // captures this, so the destructor has to invalidate it.
    if (m_cpp->engine)
        m_cpp->indexFollower = ui::Timer::scheduledTimer(1.0, true,
            [this](ui::Timer&) { m_view->perform("Follow the loop index", [this] { followIndexChanges(); }); });
    observeNotifications();
    loadKeywordDictionary();
}

// The sources of callbacks go first, because observers, timer and search all hold this. Only then
// are the choices saved and the grid detached.
SearchController::~SearchController()
{
    m_observers.clear();
    if (m_cpp->indexFollower)
        m_cpp->indexFollower->invalidate();
    // No answer may arrive once the rest is going.
    m_cpp->search.reset();
    // Only the shared browser's controller saves which view was shown, true meaning buttons;
    // awakeFromNib reads it back.
    if (m_fileBrowserIsShared)
        LoopPreferences::setBool(m_buttonsBeingDisplayed, LoopFileBrowserSelectedSearchTypeKey);
    std::vector<PropertyList> names;
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells()) {
        // A cell has a custom keyword only after the grid was filled. If awakeFromNib never ran,
        // the cells are skipped, names stays empty and the stored buttons are not overwritten.
        if (cell->keywordCount() <= std::size_t(KeywordTypeCustom))
            continue;
        // The untranslated name is saved, not the index number, which is only a position in this
        // run's vocabulary. A button without a known keyword is saved as "" to hold its place:
        // buttons of Piano, none, Drums give "Piano", "", "Drums".
        const std::int32_t index = cell->keywordForTag(KeywordTypeCustom)->searchKeyIndexNumber();
        const bool known = index >= 0 && std::size_t(index) < m_cpp->vocabulary.size();
        names.emplace_back(known ? std::string(m_cpp->vocabulary[std::size_t(index)].mKey.name()) : std::string());
    }
    if (!names.empty())
        LoopPreferences::setObject(PropertyList::array(std::move(names)), LoopFileBrowserCustomButtonsKey);
    // Cells and grid are reference counted and may outlive the controller, so their ways back to
    // it are cut.
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells())
        cell->setController(nullptr);
    m_keywordMatrix->setDisplayHandler({});
}

// Taking the browser away leaves m_fileBrowserIsShared as it was, so the destructor still knows
// whether to save the view choice.
void SearchController::setFileBrowser(SearchBrowser* browser)
{
    m_fileBrowser = browser;
    if (browser)
        m_fileBrowserIsShared = browser->isSharedFileBrowser();
}

void SearchController::setView(SearchControllerView* view)
{
    MAIN_THREAD;
    m_view = view ? view : &noSearchView();
    m_view->setCustomKeywordMenu(m_customButtonsMenu);
}

// The reference is null when the index could not be opened.
const loop::CSearchEngineRef& SearchController::searchEngine() const { return m_cpp->engine; }

const std::vector<loop::SearchKeyInfo>& SearchController::vocabulary() const { return m_cpp->vocabulary; }

const std::vector<loop::SearchKeyInfo>& SearchController::keywordList() const { return m_cpp->keywordList; }

// Each observer is kept in m_observers, which the destructor clears before anything else because
// the handlers capture this.
void SearchController::observeNotifications()
{
    MAIN_THREAD;
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, foundation::NotificationObject object, auto handler) {
        m_observers.push_back(center.addObserver(name, object, handler));
    };
    // The handler runs once the application is active, in spite of the word "Will" in its name.
    observe(foundation::ApplicationDidBecomeActiveNotification, {},
        [this](const foundation::Notification&) { appWillBecomeActive(); });
    // Taken from any poster, like the exit notification below, so one open sheet disables the
    // set-up button in the other controllers as well.
    observe(SearchSetupEnteredNotification, {},
        [this](const foundation::Notification&) { m_view->setControlEnabled(View::kSetupButton, false); });
    observe(CustomSearchButtonsChangedNotification, {}, [this](const foundation::Notification& notification) {
        customSearchButtonChanged(notification.objectAs<KeywordButtonMatrix>());
    });
    observe(SearchSetupExitedNotification, {},
        [this](const foundation::Notification&) { m_view->setControlEnabled(View::kSetupButton, true); });
    observe(SearchSetupChangedNotification, {}, [this](const foundation::Notification&) { searchSetupChanged(); });
    observe(FavoritesChangedNotification, {}, [this](const foundation::Notification&) { favoritesChanged(); });
    observe(LoopDidChangeKeyNotification, {},
        [this](const foundation::Notification&) { m_view->perform("Search", [this] { documentKeyChanged(); }); });
    // This one is filtered by object: only header clicks posted for this controller sort its
    // results.
    observe(kSearchResultsHeaderCickedNotification, this, [this](const foundation::Notification&) {
        m_view->perform("Sort", [this] { searchResultsHeaderWasClicked(); });
    });
}

// The order matters: choosing the button view leads to keywordTypesChanged, which reads both the
// keyword list and the keywords of each cell, so loadKeywords and initializeMatrix come first.
void SearchController::awakeFromNib()
{
    MAIN_THREAD;
    if (m_fileBrowser)
        m_fileBrowserIsShared = m_fileBrowser->isSharedFileBrowser();
    m_view->perform("Load the loop index's keywords", [this] { loadKeywords(); });
    initializeMatrix();
    if (!LoopPreferences::boolForKey(LoopFileBrowserSelectedSearchTypeKey)) {
        m_view->selectColumnsOrButtonsTag(View::kColumnView);
        columnsSelected();
    } else {
        m_view->selectColumnsOrButtonsTag(View::kButtonView);
        buttonsSelected();
        // Shows the keywords of the type now chosen in the pop-up on the buttons, with their tips.
        setButtonKeywords(m_view->selectedTag(View::kKeywordTypesPopUp));
        m_buttonsBeingDisplayed = true;
    }
    setTabNavigationOrder();
    m_view->setConstrainKeyState(LoopPreferences::boolForKey(LoopSearchKeepCloseToProjectKeyKey));
    m_searchResultMaxToReturn = readPageSize();
    setUseAcceleratedDrawingForResults(true);
    // The first sort is by name, ascending; the header is highlighted from the same two fields so
    // that it agrees with them.
    m_sortingColumnIdentifier = "name";
    m_ascending = true;
    m_view->highlightSortColumn(m_sortingColumnIdentifier, m_ascending);
    // The shared browser's set-up sheet may already be open, with its notification posted before
    // this controller was listening, so the button's state is copied from there.
    if (m_fileBrowser)
        if (SearchController* shared = m_fileBrowser->sharedBrowserSearchController(); shared && shared != this)
            m_view->setControlEnabled(View::kSetupButton, shared->searchSetupEnabled());
    updateFavoriteButton();
    // There are no results yet, so there is no page to go back or on to.
    m_view->setControlEnabled(View::kPreviousResultsButton, false);
    m_view->setControlEnabled(View::kNextResultsButton, false);
}

// A stored 0 or negative number becomes 1, and anything above kLargestPage becomes kLargestPage,
// so a page always holds at least one result.
std::int32_t SearchController::readPageSize() const
{
    return std::clamp(LoopPreferences::intForKey(LoopSearchResultCountKey), std::int32_t(1), kLargestPage);
}

// The vocabulary.

void SearchController::loadKeywordDictionary()
{
    MAIN_THREAD;
    // Loaded once only: cells and table rows hold positions in the vocabulary, and loading again
    // would append every keyword a second time.
    if (!m_cpp->vocabulary.empty())
        return;
    const std::optional<PropertyList> dictionary
        = m_resources.keywordDictionary ? m_resources.keywordDictionary() : std::nullopt;
    if (dictionary && dictionary->type() == PropertyList::Type::Dictionary) {
        for (const PropertyList::Entry& entry : dictionary->entries()) {
            if (entry.first == kKeywordDictionaryInstrumentTypes)
                loadInstrumentKeys(entry.second);
            else if (entry.first == kKeywordDictionaryGenres)
                loadGenres(entry.second);
            else if (entry.first == kKeywordDictionaryDescriptors)
                loadDescriptors(entry.second);
        }
        // indexOfKeyword searches by halves, so the order is needed, and from here on a position
        // is a keyword's index number. Sorting also makes the order of the dictionary's entries
        // irrelevant.
        std::stable_sort(m_cpp->vocabulary.begin(), m_cpp->vocabulary.end());
    }
    // Runs even without a dictionary; the menu then has its three groups, each empty.
    rebuildCustomButtonsMenu();
}

// Instruments and their sub-instruments go into one flat name list for the menu, while the
// vocabulary keeps each sub-instrument with its instrument. "Guitar" with "Acoustic" and
// "Electric" adds three names and three keywords.
void SearchController::loadInstrumentKeys(const PropertyList& instrumentTypes)
{
    MAIN_THREAD;
    if (instrumentTypes.type() != PropertyList::Type::Dictionary)
        return;
    std::vector<std::string> names;
    for (const PropertyList::Entry& entry : instrumentTypes.entries()) {
        const loop::SearchKey instrument(entry.first);
        names.push_back(entry.first);
        m_cpp->vocabulary.emplace_back(instrument, loop::SearchKeyInfo::kInstrument);
        // An instrument whose value is no array has already been added and just has no
        // sub-instruments.
        if (entry.second.type() != PropertyList::Type::Array)
            continue;
        for (const PropertyList& element : entry.second.elements()) {
            if (element.type() != PropertyList::Type::String || element.stringValue().empty())
                continue;
            names.push_back(element.stringValue());
            m_cpp->vocabulary.emplace_back(
                loop::SearchKey(element.stringValue()), loop::SearchKeyInfo::kSubInstrument, instrument);
        }
    }
    sortNames(names);
    m_instrumentArray = std::move(names);
}

// A value that is no array gives an empty list. Empty names, which also stand for elements that
// were not strings, are skipped.
void SearchController::loadGenres(const PropertyList& genres)
{
    MAIN_THREAD;
    std::vector<std::string> names;
    for (const std::string& name : stringsOfArray(&genres).value_or(std::vector<std::string>())) {
        if (name.empty())
            continue;
        names.push_back(name);
        m_cpp->vocabulary.emplace_back(loop::SearchKey(name), loop::SearchKeyInfo::kGenre);
    }
    sortNames(names);
    m_genreArray = std::move(names);
}

void SearchController::loadDescriptors(const PropertyList& descriptors)
{
    MAIN_THREAD;
    std::vector<std::string> names;
    for (const std::string& pair : stringsOfArray(&descriptors).value_or(std::vector<std::string>())) {
        // Two opposite descriptors joined by "/": a third part is ignored, a missing second is none.
        const std::size_t slash = pair.find('/');
        // Without a slash the position is npos, so substr takes the whole text as the first name.
        const std::string first = pair.substr(0, slash);
        std::string second;
        // For "Dry/Wet/Big" the slashes are at 3 and 7, so the second part starts at 4 and has 7 -
        // 3 - 1 = 3 letters, "Wet". For "Dry/Wet" the second find gives npos; the length is then
        // huge and substr stops at the end of the text.
        if (slash != std::string::npos)
            second = pair.substr(slash + 1, pair.find('/', slash + 1) - slash - 1);
        for (const std::string& name : { first, second }) {
            if (name.empty())
                continue;
            names.push_back(name);
            m_cpp->vocabulary.emplace_back(loop::SearchKey(name), loop::SearchKeyInfo::kDescriptor);
        }
    }
    sortNames(names);
    m_descriptorArray = std::move(names);
}

// Numbers each item by its position in the sorted list: the fourth genre has the tag
// kFirstGenreTag + 3. customButtonClicked subtracts the same start to find the name again, so the
// two must change together.
void SearchController::rebuildCustomButtonsMenu()
{
    m_customButtonsMenu.groups.clear();
    auto group
        = [&](const char* title, const std::vector<std::string>& names, std::int32_t firstTag, std::int32_t lastTag) {
              CustomKeywordMenu::Group made { localized(title), {} };
              // Names beyond a group's last tag are left out, since their tags would be read as
              // the next group's.
              for (std::size_t i = 0; i < names.size() && firstTag + std::int32_t(i) <= lastTag; ++i)
                  made.items.push_back({ localized(names[i]), firstTag + std::int32_t(i) });
              m_customButtonsMenu.groups.push_back(std::move(made));
          };
    group("Instruments", m_instrumentArray, CustomKeywordMenu::kFirstInstrumentTag,
        CustomKeywordMenu::kLastInstrumentTag);
    group("Genres", m_genreArray, CustomKeywordMenu::kFirstGenreTag, CustomKeywordMenu::kLastGenreTag);
    // The descriptors come last in the numbering and so need no upper limit of their own.
    group("Descriptors", m_descriptorArray, CustomKeywordMenu::kFirstDescriptorTag, INT32_MAX);
    m_view->setCustomKeywordMenu(m_customButtonsMenu);
}

// A binary search that is right only while the vocabulary stays sorted. The result is the
// keyword's position, or kNoKeyword when the key is not there.
std::int32_t SearchController::indexOfKeyword(const loop::SearchKeyInfo& keyword) const
{
    MAIN_THREAD;
    const std::vector<loop::SearchKeyInfo>& vocabulary = m_cpp->vocabulary;
    const auto found = std::lower_bound(vocabulary.begin(), vocabulary.end(), keyword);
    // A name the vocabulary lacks would land on a neighbour: it is no keyword of it.
    if (found == vocabulary.end() || !(found->mKey == keyword.mKey))
        return LocalizedKeyword::kNoKeyword;
    return std::int32_t(found - vocabulary.begin());
}

// The category is left open because callers know only the name; the final match in indexOfKeyword
// compares keys alone.
std::int32_t SearchController::indexOfKeywordNamed(std::string_view name) const
{
    MAIN_THREAD;
    return indexOfKeyword(loop::SearchKeyInfo(loop::SearchKey(name), loop::SearchKeyInfo::kNoCategory));
}

// Tells whether the index has loops for a vocabulary keyword, as far as the last listing knows. It
// searches by halves, so keywordList has to be sorted whenever it is refilled. A number outside
// the vocabulary is not held.
bool SearchController::keywordListHolds(std::int32_t indexNumber) const
{
    if (indexNumber < 0 || std::size_t(indexNumber) >= m_cpp->vocabulary.size())
        return false;
    const std::vector<loop::SearchKeyInfo>& list = m_cpp->keywordList;
    return std::binary_search(list.begin(), list.end(), m_cpp->vocabulary[std::size_t(indexNumber)]);
}

void SearchController::loadKeywords()
{
    MAIN_THREAD;
    m_cpp->keywordList.clear();
    if (m_cpp->engine) {
        // The count is read before the listing. A change that comes in between leaves this count
        // behind, so the next timer run lists again; read afterwards, that change would be missed.
        m_cpp->indexChanges = m_cpp->engine->getIndex()->changeCount();
        m_cpp->engine->generateKeywordList(m_cpp->keywordList);
        std::sort(m_cpp->keywordList.begin(), m_cpp->keywordList.end());
    }
    // Without an engine the list is empty, and the table is cleared with it.
    m_localizedKeywordArray = translateKeywordList(m_cpp->keywordList, KeywordTypeAll);
    m_view->reloadTable(View::kKeywordsTable);
    showIndexNotice();
}

std::vector<Ref<LocalizedKeyword>> SearchController::translateKeywordList(
    const std::vector<loop::SearchKeyInfo>& keywords, std::int32_t category) const
{
    MAIN_THREAD;
    std::vector<Ref<LocalizedKeyword>> translated;
    for (const loop::SearchKeyInfo& info : keywords) {
        // Asking for instruments also takes the sub-instruments, which have a category of their
        // own; kNoCategory takes everything.
        const bool taken = category == loop::SearchKeyInfo::kNoCategory || info.mCategory == category
            || (category == loop::SearchKeyInfo::kInstrument && info.mCategory == loop::SearchKeyInfo::kSubInstrument);
        // A keyword the vocabulary lacks is still listed, with kNoKeyword as its number;
        // relistKeywordsKeepingChoice then tells it apart by its text.
        if (taken)
            translated.push_back(
                LocalizedKeyword::make(localized(std::string(info.mKey.name())), indexOfKeyword(info)));
    }
    // Sorted by translated text, so a row number says nothing about the position in the
    // vocabulary.
    std::stable_sort(
        translated.begin(), translated.end(), [](const Ref<LocalizedKeyword>& a, const Ref<LocalizedKeyword>& b) {
            return a->caseInsensitiveCompare(*b) < 0;
        });
    return translated;
}

// Without an engine the notice is the message the constructor stored.
void SearchController::showIndexNotice()
{
    m_view->setIndexNotice(m_cpp->engine ? m_cpp->engine->getIndex()->notice() : m_cpp->engineProblem);
}

// Called by the timer. The notice is renewed even during a repair; the lists wait until the repair
// is over.
void SearchController::followIndexChanges()
{
    MAIN_THREAD;
    if (!m_cpp->engine)
        return;
    showIndexNotice();
    const loop::CSearchIndex::RepairState repair = m_cpp->engine->getIndex()->repairState();
    // While the index is mended its keywords come back one folder at a time: the lists and what
    // is chosen in them stay as they were until it is whole.
    if (repair.underWay)
        return;
    // Stores the new count and compares it with the old in one step: 2 becoming 3 means a repair
    // has ended since the last look. relistChangedKeywords comes first in the test below so that
    // it runs either way, and its true result means a search was already started, which spares a
    // second one.
    const bool repaired = std::exchange(m_cpp->repairsEnded, repair.ended) != repair.ended;
    // An answer shown while it was mended was of an index in part: it is asked again.
    if (!relistChangedKeywords() && repaired)
        searchAgainKeepingChoice();
}

// Returns true only when it started a new search itself. It needs an engine, which
// followIndexChanges has checked.
bool SearchController::relistChangedKeywords()
{
    // As in loadKeywords, the count is taken before the listing so that a change in between is
    // seen next time.
    const std::int64_t changes = m_cpp->engine->getIndex()->changeCount();
    if (changes == m_cpp->indexChanges)
        return false;
    m_cpp->indexChanges = changes;
    std::vector<loop::SearchKeyInfo> keywords;
    m_cpp->engine->generateKeywordList(keywords);
    std::sort(keywords.begin(), keywords.end());
    // The index can change without its set of keywords changing, for instance by one more loop of
    // a known keyword; table and buttons are then left alone.
    if (keywords == m_cpp->keywordList)
        return false;
    m_cpp->keywordList = std::move(keywords);
    const std::int32_t type = m_view->selectedTag(View::kKeywordTypesPopUp);
    const bool kept = relistKeywordsKeepingChoice(type);
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells())
        enableButtonForKeyword(*cell, *cell->keywordForTag(type));
    // Buttons enabled or disabled by the change show it now, not when something else redraws them.
    m_keywordMatrix->setNeedsDisplay();
    // A chosen keyword the index no longer holds leaves the search: the results follow what is chosen.
    if (kept || m_buttonsBeingDisplayed)
        return false;
    // Reached only in the column view, when a chosen keyword has gone. In the button view the
    // table's choice is not what is searched for.
    searchFromPageOne(nullptr);
    return true;
}

bool SearchController::relistKeywordsKeepingChoice(std::int32_t type)
{
    // A keyword is known by its index number; one the vocabulary lacks, by its text.
    using Identity = std::pair<std::int32_t, std::string>;
    auto identity = [](const LocalizedKeyword& keyword) {
        const std::int32_t index = keyword.searchKeyIndexNumber();
        return Identity(index, index == LocalizedKeyword::kNoKeyword ? keyword.localizedKeyword().value_or("") : "");
    };
    // Read before the list is replaced, because the selected row numbers refer to the old
    // m_localizedKeywordArray.
    std::vector<Identity> chosen;
    for (const int row : m_view->selectedRows(View::kKeywordsTable))
        if (row >= 0 && std::size_t(row) < m_localizedKeywordArray.size())
            chosen.push_back(identity(*m_localizedKeywordArray[std::size_t(row)]));
    listKeywordsOfType(type);
    // The rows move with the keywords around them: the choice goes by keyword, not by row.
    m_restoringKeywordChoice = true;
    // Cleared on leaving the method in any way, so a view call that throws cannot leave the flag
    // set.
    const foundation::ScopeExit restored([this] { m_restoringKeywordChoice = false; });
    m_view->deselectAllRows(View::kKeywordsTable);
    m_view->reloadTable(View::kKeywordsTable);
    // One mark per chosen keyword, set when the new list still has it.
    std::vector<bool> listed(chosen.size(), false);
    bool first = true;
    for (std::size_t row = 0; row < m_localizedKeywordArray.size(); ++row) {
        const auto place = std::find(chosen.begin(), chosen.end(), identity(*m_localizedKeywordArray[row]));
        if (place == chosen.end())
            continue;
        listed[std::size_t(place - chosen.begin())] = true;
        // The last argument is false for the first row restored and true for those after it, so
        // that they join the selection. Only the first is scrolled to.
        m_view->selectRow(View::kKeywordsTable, int(row), !first);
        if (std::exchange(first, false))
            m_view->scrollRowToVisible(View::kKeywordsTable, int(row));
    }
    // True when each chosen keyword was found again, and so also when none was chosen.
    return std::find(listed.begin(), listed.end(), false) == listed.end();
}

// Replaces the table's array but does not reload the table; both callers do that once the
// selection is dealt with.
void SearchController::listKeywordsOfType(std::int32_t type)
{
    if (type != KeywordTypeCustom) {
        // A type outside the menu's has no category: it lists nothing.
        const std::int32_t category = searchtables::keywordCategoryForType(type);
        m_localizedKeywordArray
            = category < 0 ? std::vector<Ref<LocalizedKeyword>>() : translateKeywordList(m_cpp->keywordList, category);
    } else {
        // Custom keywords come from the buttons, not from the index's list, so they are shown even
        // when the index holds no loop for them.
        std::vector<loop::SearchKeyInfo> custom;
        generateCustomKeywordList(custom);
        m_localizedKeywordArray = translateKeywordList(custom, KeywordTypeAll);
    }
}

// A button can be used only when its keyword is in the vocabulary and the index holds it; an empty
// button fails the first test.
void SearchController::enableButtonForKeyword(CustomKeywordButtonCell& cell, const LocalizedKeyword& keyword)
{
    cell.setEnabled(keyword.searchKeyIndexNumber() != LocalizedKeyword::kNoKeyword
        && keywordListHolds(keyword.searchKeyIndexNumber()));
}

// Starts afresh for the type in the pop-up: unlike relistChangedKeywords it drops the chosen rows
// and buttons and clears the search.
void SearchController::keywordTypesChanged()
{
    MAIN_THREAD;
    const std::int32_t type = m_view->selectedTag(View::kKeywordTypesPopUp);
    listKeywordsOfType(type);
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells()) {
        // Only custom buttons can be given another keyword, so the menu is taken off for the other
        // types.
        cell->setMenu(type == KeywordTypeCustom ? &m_customButtonsMenu : nullptr);
        enableButtonForKeyword(*cell, *cell->keywordForTag(type));
    }
    m_view->deselectAllRows(View::kKeywordsTable);
    m_view->reloadTable(View::kKeywordsTable);
    setButtonKeywords(type);
    m_keywordMatrix->deselectAllCells();
    clearSearch();
}

// Adds to the caller's list without emptying it. Buttons with no known keyword are passed over, so
// the list can be shorter than the grid.
void SearchController::generateCustomKeywordList(std::vector<loop::SearchKeyInfo>& keywords) const
{
    MAIN_THREAD;
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells()) {
        const std::int32_t index = cell->keywordForTag(KeywordTypeCustom)->searchKeyIndexNumber();
        if (index >= 0 && std::size_t(index) < m_cpp->vocabulary.size())
            keywords.emplace_back(m_cpp->vocabulary[std::size_t(index)].mKey, loop::SearchKeyInfo::kNoCategory);
    }
}

// The buttons.

void SearchController::initializeMatrix()
{
    MAIN_THREAD;
    // The cells keep this link until the destructor sets it back to null.
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells())
        cell->setController(this);
    initializeButtonsFromDefaults();
}

// Each assignButtonKeywordArray call adds one keyword to each cell, and keywordForTag later picks
// among them by type. The built-in categories therefore go in their fixed order with the custom
// names last, and a missing list is still passed on, as empty keywords.
void SearchController::initializeButtonsFromDefaults()
{
    MAIN_THREAD;
    // Kept in a member because defaults points into it below.
    m_buttonDefaults = m_resources.buttonDefaults ? m_resources.buttonDefaults() : std::nullopt;
    const PropertyList* defaults
        = m_buttonDefaults && m_buttonDefaults->type() == PropertyList::Type::Dictionary ? &*m_buttonDefaults : nullptr;
    for (std::size_t type = 0; type < gKeywordCategories.size(); ++type)
        assignButtonKeywordArray(stringsOfArray(defaults ? defaults->find(gButtonDefaultDictKeys[type]) : nullptr));
    // These are the names the destructor saved, in the order of the buttons.
    const std::optional<PropertyList> custom = LoopPreferences::objectForKey(LoopFileBrowserCustomButtonsKey);
    assignButtonKeywordArray(stringsOfArray(custom ? &*custom : nullptr));
}

void SearchController::assignButtonKeywordArray(const std::optional<std::vector<std::string>>& names)
{
    MAIN_THREAD;
    const std::vector<Ref<CustomKeywordButtonCell>>& cells = m_keywordMatrix->cells();
    // Missing names count as zero. With 20 cells and 18 names, count is 18 and the last two cells
    // get an empty keyword; names beyond the cells are ignored.
    const std::size_t count = std::min(cells.size(), names ? names->size() : std::size_t(0));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i >= count || (*names)[i].empty()) {
            cells[i]->appendLocalizedKeyword(LocalizedKeyword::none());
            continue;
        }
        // The text is translated, but the index number is looked up by the untranslated name.
        const std::string& name = (*names)[i];
        cells[i]->appendLocalizedKeyword(LocalizedKeyword::make(localized(name), indexOfKeywordNamed(name)));
    }
}

// The tip carries the keyword's full text, since displayableTitleForKeyword may shorten a title to
// fit its button.
void SearchController::setButtonKeywords(std::int32_t type)
{
    MAIN_THREAD;
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells()) {
        cell->setActiveKeyword(type);
        m_keywordMatrix->setToolTip(cell->keywordForTag(type)->localizedKeyword().value_or(std::string()), cell.get());
    }
    m_keywordMatrix->setNeedsDisplay();
}

// Leaves 5 units of the cell's width free: a cell 80 wide gives the text 75.
std::string SearchController::displayableTitleForKeyword(const std::string& keyword) const
{
    MAIN_THREAD;
    return m_view->truncateToWidth(keyword, m_keywordMatrix->cellWidth() - 5.0f, 2);
}

// Turns a menu tag back into a name by taking off the start of its group; kFirstGenreTag + 3 is
// entry 3 of m_genreArray. The ranges must match those in rebuildCustomButtonsMenu.
void SearchController::customButtonClicked(std::int32_t tag)
{
    MAIN_THREAD;
    const std::vector<std::string>* list = nullptr;
    // The -1 stays only while list is null, and list is tested first below, so it is not used as a
    // position.
    std::int32_t index = -1;
    if (tag >= CustomKeywordMenu::kFirstInstrumentTag && tag <= CustomKeywordMenu::kLastInstrumentTag) {
        list = &m_instrumentArray;
        index = tag - CustomKeywordMenu::kFirstInstrumentTag;
    } else if (tag >= CustomKeywordMenu::kFirstGenreTag && tag <= CustomKeywordMenu::kLastGenreTag) {
        list = &m_genreArray;
        index = tag - CustomKeywordMenu::kFirstGenreTag;
    } else if (tag >= CustomKeywordMenu::kFirstDescriptorTag) {
        list = &m_descriptorArray;
        index = tag - CustomKeywordMenu::kFirstDescriptorTag;
    }
    // The cell whose menu is open is a global shared by the controllers, hence the test that it
    // belongs to this grid.
    CustomKeywordButtonCell* cell = gCurrentCustomButtonCell;
    // Tag 0 names nothing; the menu applies only to a button of this controller's grid.
    if (!list || std::size_t(index) >= list->size() || !cell || m_keywordMatrix->indexOfCell(cell) < 0)
        return;
    const std::string& name = (*list)[std::size_t(index)];
    const std::string title = localized(name);
    cell->setCustomKeyword(LocalizedKeyword::make(title, indexOfKeywordNamed(name)));
    cell->setTitle(title);
    enableButtonForKeyword(*cell, *cell->keywordForTag(KeywordTypeCustom));
    m_keywordMatrix->setToolTip(title, cell);
    m_keywordMatrix->setNeedsDisplay();
    // This controller observes the notification as well, but customSearchButtonChanged ignores its
    // own grid.
    foundation::NotificationCenter::defaultCenter().post(CustomSearchButtonsChangedNotification, m_keywordMatrix.get());
}

// Copies the custom keywords of another controller's grid. It posts nothing itself, so controllers
// do not answer one another without end.
void SearchController::customSearchButtonChanged(const KeywordButtonMatrix* poster)
{
    if (!poster || poster == m_keywordMatrix.get())
        return;
    // The smaller count is used, so grids of different size exchange only the buttons both have.
    const int count = std::min(poster->numberOfCells(), m_keywordMatrix->numberOfCells());
    for (int i = 0; i < count; ++i) {
        CustomKeywordButtonCell& cell = *m_keywordMatrix->cellAtIndex(i);
        cell.setCustomKeyword(poster->cellAtIndex(i)->keywordForTag(KeywordTypeCustom));
        // A button showing its custom keyword follows the new one at once: its state and tip.
        if (cell.currentTag() == KeywordTypeCustom) {
            enableButtonForKeyword(cell, *cell.keywordForTag(KeywordTypeCustom));
            m_keywordMatrix->setToolTip(cell.unmodifiedTitle().value_or(std::string()), &cell);
        }
    }
    m_keywordMatrix->setNeedsDisplay();
}

// The views and the set-up sheet.

void SearchController::columnsSelected() { showKeywordView(false); }

void SearchController::buttonsSelected() { showKeywordView(true); }

// Choosing the view already shown skips the reset, which would clear the search. The call passed
// to the shared controller goes no further, because its browser is the shared one.
void SearchController::showKeywordView(bool buttons)
{
    MAIN_THREAD;
    if (m_buttonsBeingDisplayed != buttons) {
        keywordTypesChanged();
        m_view->selectKeywordView(buttons ? View::kButtonView : View::kColumnView);
        m_buttonsBeingDisplayed = buttons;
        setTabNavigationOrder();
    }
    // A document browser's choice becomes the shared browser's too, not the other way round.
    if (m_fileBrowser && !m_fileBrowser->isSharedFileBrowser())
        if (SearchController* shared = m_fileBrowser->sharedBrowserSearchController(); shared && shared != this)
            shared->showKeywordView(buttons);
}

void SearchController::setTabNavigationOrder() { m_view->setTabNavigationOrder(!m_buttonsBeingDisplayed); }

void SearchController::setup()
{
    MAIN_THREAD;
    foundation::NotificationCenter::defaultCenter().post(SearchSetupEnteredNotification);
    if (!m_searchSetup->view())
        return;
    m_searchSetup->prepForSheet();
    m_view->beginSetupSheet(*m_searchSetup);
}

// The button's state on the view is the only record of this; awakeFromNib of another controller
// reads it.
bool SearchController::searchSetupEnabled() const { return m_view->isControlEnabled(View::kSetupButton); }

// The index's keywords are loaded first, because keywordTypesChanged filters that list and enables
// the buttons by it.
void SearchController::searchSetupChanged()
{
    MAIN_THREAD;
    loadKeywords();
    keywordTypesChanged();
    m_view->deselectAllRows(View::kKeywordsTable);
    m_keywordMatrix->deselectAllCells();
    clearSearch();
}

// Files can be moved or deleted while another program is in front, so their existence is checked
// again before the rows are redrawn.
void SearchController::appWillBecomeActive()
{
    MAIN_THREAD;
    refreshFileExistence();
    m_view->setTableNeedsDisplay(View::kResultsTable);
}

// Asks the view itself, not m_buttonsBeingDisplayed, so the answer is what is on screen.
bool SearchController::showsColumns() const { return m_view->selectedKeywordView() == View::kColumnView; }

// A position in the pop-up, unlike the tag that listing and buttons go by.
std::int32_t SearchController::keywordTypeIndex() const { return m_view->selectedIndex(View::kKeywordTypesPopUp); }

std::int32_t SearchController::signatureIndex() const { return m_view->selectedIndex(View::kSignaturePopUp); }

std::int32_t SearchController::keyTypeIndex() const { return m_view->selectedIndex(View::kKeyTypePopUp); }

// Only moves the pop-up: the lists and buttons do not follow until keywordTypesChanged is called.
void SearchController::selectKeywordTypeIndex(std::int32_t index)
{
    MAIN_THREAD;
    m_view->selectIndex(View::kKeywordTypesPopUp, index);
}

void SearchController::selectSignatureIndex(std::int32_t index) { m_view->selectIndex(View::kSignaturePopUp, index); }

void SearchController::selectKeyTypeIndex(std::int32_t index) { m_view->selectIndex(View::kKeyTypePopUp, index); }

// Sets the control alone; switching the view takes columnsSelected or buttonsSelected, as in
// awakeFromNib.
void SearchController::selectColumnsOrButtonsTag(int tag) { m_view->selectColumnsOrButtonsTag(tag); }

// This concerns selecting in the table; writeRows asks the browser, not the view, whether several
// files may be dragged.
void SearchController::setAllowsMultipleSelection(bool allows)
{
    MAIN_THREAD;
    m_view->setAllowsMultipleSelection(View::kResultsTable, allows);
}

void SearchController::setUseAcceleratedDrawingForResults(bool accelerated)
{
    MAIN_THREAD;
    // The widgets scroll by copying what they show already; the flag is kept for the browser.
    m_acceleratedDrawing = accelerated;
}

// Null without a browser, so callers test it before use.
SearchHostDocument* SearchController::currentDocument() const
{
    return m_fileBrowser ? m_fileBrowser->currentDocument() : nullptr;
}
