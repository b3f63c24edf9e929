// The search itself: collecting the keywords and filters, the request on the search thread, the
// matched keywords, and the sorted pages of the chosen ones' results.
#include "Verdanel/Files/SearchController.h"

#include <algorithm>
#include <sys/stat.h>

#include "Document/LoopModel.h"
#include "Foundation/NotificationQueue.h"
#include "Foundation/ThreadKind.h"
#include "UI/Events/Event.h"
#include "Verdanel/Files/CFileIndexInfoExt.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"
#include "Verdanel/Files/LocalizedFormat.h"
#include "Verdanel/Files/SearchBrowser.h"
#include "Verdanel/Files/SearchControllerData.h"
#include "Verdanel/Files/SearchHostDocument.h"
#include "Verdanel/Files/SearchResultsSorting.h"

using foundation::Ref;
using View = SearchControllerView;

// Tags outside the range kAnyKey to kBothKeys fall back to kAnyKey, so an unexpected menu tag
// still gives a valid filter.
std::int16_t SearchController::mapKeyTypeMenu(int tag)
{
    MAIN_THREAD;
    const bool known = tag >= loop::SearchFilters::kAnyKey && tag <= loop::SearchFilters::kBothKeys;
    return std::int16_t(known ? tag : int(loop::SearchFilters::kAnyKey));
}

// The tag is the numerator alone and the denominator is chosen here: 3 and 5 go over 4, 6 and 7
// over 8. Every other tag, 4 included, gives 4/4.
tagging::TimeSignature SearchController::mapSignatureMenu(int tag)
{
    MAIN_THREAD;
    switch (tag) {
    case 3:
        return { 3, 4 };
    case 5:
        return { 5, 4 };
    case 6:
        return { 6, 8 };
    case 7:
        return { 7, 8 };
    default:
        return { 4, 4 };
    }
}

// Gathers the controls into one request and submits it; the tables change later, when
// searchAnswered gets the answer. When there is nothing to search for, latestSerial stays as it
// was, which searchAgainKeepingChoice relies on.
void SearchController::doSearch(KeywordButtonMatrix* sender)
{
    MAIN_THREAD;
    loop::SearchFilters filters;
    filters.keyTypeFilter = mapKeyTypeMenu(m_view->selectedTag(View::kKeyTypePopUp));
    filters.timeSignatureFilter = mapSignatureMenu(m_view->selectedTag(View::kSignaturePopUp));
    // A name that starts with a return or a space is no filter; the field's bytes are its
    // file-system form, UTF-8 here, as the index keeps names.
    const std::string text = m_view->nameFilterText();
    // Stays null when the text is empty or starts with a return or a space, so the test below asks
    // for null before it asks for the length.
    zeltrix::CStringRef name;
    if (!text.empty() && text.front() != '\r' && text.front() != ' ')
        name = zeltrix::CSTR(text);
    std::vector<loop::SearchKey> keywords;
    getKeywords(keywords, sender);
    // Either a keyword or a name is enough for a search; only without both does it end here.
    if (keywords.empty() && (!name || name->length() < 1)) {
        // Nothing to search for: what the tables show stays, but later pages find no records.
        m_cpp->results = loop::OrganizedSearchResultsRef(new loop::OrganizedSearchResults);
        // An answer to an earlier request would otherwise replace the empty results just set.
        m_cpp->search->cancel();
        m_pendingReselection.reset();
        return;
    }
    // Stays 0 when the key isn't constrained. With the constraint on but no document or model,
    // song key 0 is looked up in the table instead.
    std::int32_t rootNote = 0;
    if (m_view->constrainKeyState()) {
        SearchHostDocument* document = currentDocument();
        const LoopModel* model = document ? document->model() : nullptr;
        rootNote = searchtables::rootNoteForSongKey(model ? model->key() : 0);
    }
    BackgroundSearch::Request request;
    request.engine = m_cpp->engine;
    request.keywords = std::move(keywords);
    request.filters = filters;
    request.name = name;
    request.rootNote = rootNote;
    m_cpp->latestSerial = m_cpp->search->submit(std::move(request));
    // A reselection still waiting belongs to an earlier serial. searchAgainKeepingChoice sets its
    // own only after this method has returned.
    m_pendingReselection.reset();
}

// Takes in an answer. The results and the count are stored before any row is selected, because the
// selection leads through tableViewSelectionDidChange to displayResults, which reads both.
void SearchController::searchAnswered(
    std::uint64_t serial, const loop::OrganizedSearchResultsRef& results, std::int32_t count)
{
    m_cpp->results = results;
    m_searchResultCount = count;
    convertResultsToBridged(*results);
    // Deselected before the reload, so that no page is built for rows of the old list.
    m_view->deselectAllRows(View::kMatchesTable);
    m_view->reloadTable(View::kMatchesTable);
    // clearSearch also drops the pending reselection, so the test below then finds none.
    if (m_keywordArray.empty())
        clearSearch();
    else
        m_view->selectRow(View::kMatchesTable, 0, false);
    // Only the answer to the very request that the reselection was made for may use it; an answer
    // with another serial leaves it waiting.
    if (m_pendingReselection && m_pendingReselection->serial == serial) {
        // Copied first, since the reset destroys the stored one.
        const PendingReselection reselection = *m_pendingReselection;
        m_pendingReselection.reset();
        reselectAfterKeyChange(reselection);
    }
}

bool SearchController::searchIsIdle() const { return m_cpp->search->isIdle(); }

// Collects the keys from the keyword table or from the buttons, whichever is displayed. Both give
// index numbers into the vocabulary, and an index outside it is skipped. In button mode this also
// changes the buttons, so it isn't a pure query.
void SearchController::getKeywords(std::vector<loop::SearchKey>& keywords, KeywordButtonMatrix* sender)
{
    MAIN_THREAD;
    keywords.clear();
    const std::vector<loop::SearchKeyInfo>& vocabulary = m_cpp->vocabulary;
    auto append = [&](std::int32_t index) {
        if (index >= 0 && std::size_t(index) < vocabulary.size())
            keywords.push_back(vocabulary[std::size_t(index)].mKey);
    };
    if (!m_buttonsBeingDisplayed) {
        for (const int row : m_view->selectedRows(View::kKeywordsTable))
            if (row >= 0 && std::size_t(row) < m_localizedKeywordArray.size())
                append(m_localizedKeywordArray[std::size_t(row)]->searchKeyIndexNumber());
        return;
    }
    // A plain click keeps the clicked button alone; with Ctrl every button that is on counts.
    const bool extend = !sender || (sender->mouseDownFlags() & ui::Event::kCommandKeyMask) != 0;
    // Null without a sender, but then extend is true and the comparison below is never reached.
    const CustomKeywordButtonCell* clicked = sender ? sender->selectedCell() : nullptr;
    const std::int32_t type = m_view->selectedTag(View::kKeywordTypesPopUp);
    for (const Ref<CustomKeywordButtonCell>& cell : m_keywordMatrix->cells()) {
        if (!cell->isOn())
            continue;
        // With A and B on and a plain click that leaves C on, A and B go off and C alone is
        // collected. If the clicked button is itself off, the others still go off and no keyword
        // remains.
        if (!extend && cell.get() != clicked)
            cell->setOn(false);
        else
            append(cell->keywordForTag(type)->searchKeyIndexNumber());
    }
    m_keywordMatrix->setNeedsDisplay();
}

// Builds the rows of the matches table, one for each keyword with its number of records, and moves
// the keyword with the most to the front. The others keep their order: counts 3, 9, 9, 5 become 9,
// 3, 9, 5.
void SearchController::convertResultsToBridged(const loop::OrganizedSearchResults& results)
{
    MAIN_THREAD;
    m_mostMatches = nullptr;
    std::vector<Ref<BridgedSearchResults>> matched;
    std::size_t most = 0;
    for (const loop::SearchKey& keyword : results.keywords) {
        const std::size_t count = results.results.count(keyword);
        matched.push_back(BridgedSearchResults::initWithKeyword(
            std::string(keyword.name()), std::int32_t(std::min<std::size_t>(count, INT32_MAX))));
        // The comparison is strict, so the earliest of equal counts wins and a keyword without
        // records never leads. If all counts are 0, m_mostMatches stays null and nothing is moved.
        if (count > std::size_t(m_mostMatches ? m_mostMatches->matchCount() : 0)) {
            m_mostMatches = matched.back().get();
            most = matched.size() - 1;
        }
    }
    if (m_mostMatches)
        std::rotate(
            matched.begin(), matched.begin() + std::ptrdiff_t(most), matched.begin() + std::ptrdiff_t(most) + 1);
    m_keywordArray = std::move(matched);
}

void SearchController::clearSearch()
{
    MAIN_THREAD;
    // Answers still on their way belong to what is being cleared.
    m_cpp->search->cancel();
    m_pendingReselection.reset();
    // Set before displayMatchCount, which shows "no matches" on a zero count and then ignores its
    // arguments.
    m_searchResultCount = 0;
    m_resultsArray.clear();
    m_keywordArray.clear();
    m_mostMatches = nullptr;
    m_flattenedResultsArray.clear();
    m_flattenedResultsExist.clear();
    displayMatchCount(0, 0, 0);
    m_view->reloadTable(View::kResultsTable);
    m_view->deselectAllRows(View::kResultsTable);
    m_view->reloadTable(View::kMatchesTable);
}

// The flag means that a page range is established, not that a request is running. Whoever lowers
// it makes the next call start at page one with a freshly read page size; otherwise the range
// stands as the paging methods left it. Both ends are inclusive: a page size of 50 gives 0 to 49.
std::pair<std::int32_t, std::int32_t> SearchController::getResultRange()
{
    MAIN_THREAD;
    if (!m_searchInProgress) {
        const std::int32_t pageSize = readPageSize();
        m_resultRange = { 0, pageSize - 1 };
        m_searchResultMaxToReturn = pageSize;
        m_searchInProgress = true;
    }
    return m_resultRange;
}

// Gathers the records of all chosen keywords, sorts them and keeps only the current page in
// m_flattenedResultsArray. The answer is the number of records before the cut, which
// displayResults needs for the Next button.
std::int32_t SearchController::buildFlattenedResults()
{
    MAIN_THREAD;
    m_flattenedResultsArray.clear();
    std::vector<CFileIndexInfoExt> records;
    if (const loop::OrganizedSearchResults* results = m_cpp->results.getPtr()) {
        for (const Ref<BridgedSearchResults>& keyword : m_resultsArray) {
            const auto [first, last] = results->results.equal_range(loop::SearchKey(keyword->keyword()));
            records.reserve(records.size() + std::size_t(std::distance(first, last)));
            for (auto entry = first; entry != last; ++entry)
                records.emplace_back(entry->second);
        }
    }
    // Sorted before the page is cut, so that the pages are successive slices of one order.
    sortResults(records, m_sortingColumnIdentifier, m_ascending ? 1 : 0);
    const auto [first, last] = getResultRange();
    // The inclusive end is raised by one in 64 bits so that it can't overflow, then limited to the
    // records there are. Range 50 to 99 with 70 records ends at 70 and gives 20 rows; a range
    // wholly past the records gives none.
    const std::size_t end = std::min(std::size_t(std::max<std::int64_t>(std::int64_t(last) + 1, 0)), records.size());
    for (std::size_t i = std::size_t(std::max(first, 0)); i < end; ++i)
        m_flattenedResultsArray.push_back(BridgedFileIndexInfo::initWithCFileIndexInfo(records[i]));
    refreshFileExistence();
    return std::int32_t(std::min<std::size_t>(records.size(), INT32_MAX));
}

// Keeps one flag for each row of the page, at the same index, so it must run again whenever
// m_flattenedResultsArray changes. stat follows symbolic links, so a link whose target is gone
// counts as missing.
void SearchController::refreshFileExistence()
{
    m_flattenedResultsExist.assign(m_flattenedResultsArray.size(), false);
    for (std::size_t row = 0; row < m_flattenedResultsArray.size(); ++row) {
        struct stat status;
        m_flattenedResultsExist[row] = ::stat(m_flattenedResultsArray[row]->fileName().c_str(), &status) == 0;
    }
}

void SearchController::displayResults()
{
    MAIN_THREAD;
    // Must come first: it may set m_resultRange anew, and the lines below read it.
    const std::int32_t total = buildFlattenedResults();
    const std::int32_t shown = std::int32_t(m_flattenedResultsArray.size());
    const std::int32_t first = m_resultRange.first;
    displayMatchCount(first, first + shown - 1, total);
    m_view->setControlEnabled(View::kPreviousResultsButton, first > 0);
    // With first 50, 20 rows shown and 70 in total, 70 < 70 is false and the button goes off. The
    // sum is 64-bit so that it can't overflow.
    m_view->setControlEnabled(View::kNextResultsButton, std::int64_t(first) + shown < total);
    m_view->deselectAllRows(View::kResultsTable);
    m_view->reloadTable(View::kResultsTable);
    m_view->scrollRowToVisible(View::kResultsTable, 0);
}

// Takes zero-based positions and shows them from one: 0 and 49 read as 1 - 50. The count of the
// whole answer, not the total passed in, decides on "no matches".
void SearchController::displayMatchCount(std::int32_t first, std::int32_t last, std::int32_t total)
{
    MAIN_THREAD;
    if (m_searchResultCount == 0)
        m_view->setRangeText(localized("no matches"));
    else
        m_view->setRangeText(
            LocalizedFormat::withNumbers(localized("Matches\n%ld - %ld"), { first + 1L, last + 1L, long(total) }));
}

void SearchController::previousSearchResults()
{
    MAIN_THREAD;
    if (m_resultRange.first <= 0)
        return;
    // Steps by the page size read when page one was set up, so a changed setting counts only from
    // the next fresh start. The lower limit is 0: from first 20 with pages of 50 it goes to 0, not
    // -30.
    const std::int32_t first = std::max(m_resultRange.first - m_searchResultMaxToReturn, 0);
    m_resultRange = { first, first + m_searchResultMaxToReturn - 1 };
    displayResults();
}

void SearchController::nextSearchResults()
{
    MAIN_THREAD;
    const std::int64_t first = std::int64_t(m_resultRange.first) + m_searchResultMaxToReturn;
    // Keeps the end of the new range within 32 bits. The end of the records isn't tested here;
    // displayResults turns the Next button off on the last page.
    if (first >= INT32_MAX - m_searchResultMaxToReturn)
        return;
    m_resultRange = { std::int32_t(first), std::int32_t(first) + m_searchResultMaxToReturn - 1 };
    displayResults();
}

void SearchController::keywordClicked(KeywordButtonMatrix* sender)
{
    MAIN_THREAD;
    // Cleared before the search reads it, so that the chosen keywords alone decide.
    m_view->setNameFilterText(std::string());
    searchFromPageOne(sender);
}

// Without a sender, getKeywords counts every button that is on, so changing a filter keeps the
// chosen keywords.
void SearchController::nameFilterChanged() { searchFromPageOne(nullptr); }

void SearchController::timeSignatureChanged() { searchFromPageOne(nullptr); }

void SearchController::keyTypeChanged() { searchFromPageOne(nullptr); }

void SearchController::keyFilterClicked() { searchFromPageOne(nullptr); }

void SearchController::searchFromPageOne(KeywordButtonMatrix* sender)
{
    MAIN_THREAD;
    // Makes the next getResultRange start at page one; that call comes when the answer is
    // displayed, not in doSearch.
    m_searchInProgress = false;
    doSearch(sender);
}

void SearchController::tableViewSelectionDidChange(View::Table table)
{
    MAIN_THREAD;
    switch (table) {
    case View::kMatchesTable: {
        const std::vector<int> rows = m_view->selectedRows(View::kMatchesTable);
        // An emptied selection leaves the results as they are; searchAnswered relies on this when
        // it deselects before its reload.
        if (rows.empty())
            return;
        // With the top keyword among the chosen, it alone counts.
        std::vector<Ref<BridgedSearchResults>> chosen;
        for (const int row : rows) {
            if (row >= 0 && std::size_t(row) < m_keywordArray.size())
                chosen.push_back(m_keywordArray[std::size_t(row)]);
            // Relies on row 0 coming first in the list: rows 0, 2, 3 give keyword 0 alone, but a
            // row listed before 0 would be kept too.
            if (row == 0)
                break;
        }
        m_searchInProgress = false;
        m_resultsArray = std::move(chosen);
        displayResults();
        return;
    }
    case View::kKeywordsTable:
        // While a keyword choice is being restored, the selection change must neither clear the
        // name filter nor start a search.
        if (m_restoringKeywordChoice)
            return;
        m_view->setNameFilterText(std::string());
        searchFromPageOne(nullptr);
        return;
    case View::kResultsTable:
        if (m_fileBrowser && m_fileBrowser->searchTabSelected()) {
            if (const std::optional<std::string> path = pathForSelectedRow())
                resultClicked(*path);
            else {
                m_fileBrowser->stopPreview();
                m_fileBrowser->setPreviewNodeToNone();
                m_fileBrowser->setFileInfoTextForNoFile(std::nullopt);
            }
        }
        updateFavoriteButton();
        return;
    }
}

void SearchController::mouseDownInHeaderOfTableColumn(const std::string& identifier)
{
    MAIN_THREAD;
    // The press is only noted here, and the sort waits until the queue is idle. If it turns out to
    // be a column move or resize, those handlers clear the note and no sort follows.
    m_pendingSortColumn = identifier;
    foundation::NotificationQueue::defaultQueue().enqueue(
        foundation::Notification(kSearchResultsHeaderCickedNotification, this),
        foundation::NotificationQueue::PostingStyle::WhenIdle);
}

void SearchController::tableViewColumnDidMove() { m_pendingSortColumn.reset(); }

void SearchController::tableViewColumnDidResize() { m_pendingSortColumn.reset(); }

void SearchController::searchResultsHeaderWasClicked()
{
    MAIN_THREAD;
    if (!m_pendingSortColumn)
        return;
    const std::string column = *m_pendingSortColumn;
    m_pendingSortColumn.reset();
    // A second click on the same column turns the order round; another column takes over the
    // present direction.
    if (column == m_sortingColumnIdentifier)
        m_ascending = !m_ascending;
    m_view->highlightSortColumn(column, m_ascending);
    m_sortingColumnIdentifier = column;
    m_searchInProgress = false;
    displayResults();
}

void SearchController::documentKeyChanged()
{
    MAIN_THREAD;
    searchAgainKeepingChoice();
}

void SearchController::searchAgainKeepingChoice()
{
    // The path and the playing state are read before doSearch, while the old page and preview
    // still stand.
    const std::optional<std::string> path = pathForSelectedRow();
    const bool wasPlaying = m_fileBrowser && m_fileBrowser->previewEnabled();
    const std::uint64_t before = m_cpp->latestSerial;
    doSearch(nullptr);
    // The file chosen before comes back once the new answer is shown.
    if (path && m_cpp->latestSerial != before)
        m_pendingReselection = PendingReselection { m_cpp->latestSerial, *path, wasPlaying };
}

void SearchController::reselectAfterKeyChange(const PendingReselection& reselection)
{
    if (!m_fileBrowser || !m_fileBrowser->searchTabSelected())
        return;
    // Looks only through the page now shown; a file that has landed on another page stays
    // unselected.
    for (std::size_t row = 0; row < m_flattenedResultsArray.size(); ++row) {
        if (m_flattenedResultsArray[row]->fileName() != reselection.path)
            continue;
        if (!reselection.wasPlaying) {
            // Selecting the row reaches resultClicked through the selection change, so previews
            // are held off meanwhile; otherwise a file that wasn't playing could start.
            m_fileBrowser->setShouldPreview(false);
            m_view->selectRow(View::kResultsTable, int(row), false);
            m_fileBrowser->setShouldPreview(true);
        } else
            m_view->selectRow(View::kResultsTable, int(row), false);
        m_view->scrollRowToVisible(View::kResultsTable, int(row));
        return;
    }
}
