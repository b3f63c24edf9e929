// The three tables' rows and values, choosing a result, the favourite button, dragging results
// out, and the context menu of a result with its actions.
#include "Verdanel/Files/SearchController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

#include "Foundation/ThreadKind.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/MediaManager.h"
#include "Plinthe/Support/LoopConstants.h"
#include "UI/Application/ActionBoundary.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"
#include "Verdanel/Files/LocalizedFormat.h"
#include "Verdanel/Files/SearchBrowser.h"
#include "Verdanel/Files/SearchHostDocument.h"
#include "Verdanel/LoopFileUtilities.h"
#include "Zeltrix/CURL.h"

using View = SearchControllerView;

namespace {

// Both texts serve as lookup keys too: updateFavoriteButton passes them through localized() before
// the button shows them.
constexpr const char* kSearchAddFavoriteText = "Add Favorite";
constexpr const char* kSearchRemoveFavoriteText = "Remove Favorite";

// stat follows symbolic links, so a link whose target is gone counts as missing. A folder counts
// as existing, which is why isPlaceableAudioFile tests for a regular file on its own.
bool searchResultFileExists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// The path with every link on it resolved; none when it leads nowhere.
std::optional<std::string> resolvedSearchResultPath(const std::string& path)
{
    // With the error_code form, a missing file or a broken link comes back in error instead of as
    // a filesystem exception, so callers need only test for an empty optional.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved.string();
}

// An AIFF or WAVE file, the audio files a song can place: by its resolved name's extension.
bool isPlaceableAudioFile(const std::string& path)
{
    // The link's own name does not matter: a link "take" to "loop.AIF" qualifies, while a link
    // "take.wav" to "notes.txt" does not.
    const std::optional<std::string> resolved = resolvedSearchResultPath(path);
    std::error_code error;
    // This keeps out folders, even one named like "Kit.wav".
    if (!resolved || !std::filesystem::is_regular_file(*resolved, error))
        return false;
    // extension() keeps its leading dot, so the names compared below have one as well. The lambda
    // takes an unsigned char because std::tolower is undefined for negative values other than EOF,
    // which bytes above 127 could otherwise become.
    std::string extension = std::filesystem::path(*resolved).extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".aif" || extension == ".aiff" || extension == ".aifc" || extension == ".wav"
        || extension == ".wave";
}

} // namespace

// Each table's count is the size of the array that objectValue reads for it. A table outside the
// three has 0 rows, so objectValue turns down every row asked of it.
int SearchController::numberOfRows(View::Table table) const
{
    MAIN_THREAD;
    switch (table) {
    case View::kMatchesTable:
        return int(m_keywordArray.size());
    case View::kResultsTable:
        return int(m_flattenedResultsArray.size());
    case View::kKeywordsTable:
        return int(m_localizedKeywordArray.size());
    }
    return 0;
}

// Gives one cell's value, or an empty QVariant for a row, column or table it does not know. The
// column's name matters for the results table alone; the other two are answered by row.
QVariant SearchController::objectValue(View::Table table, const std::string& column, int row) const
{
    MAIN_THREAD;
    // This one check stands for all three tables: the array accesses below are unchecked and rely
    // on it.
    if (row < 0 || row >= numberOfRows(table))
        return QVariant();
    const std::size_t index = std::size_t(row);
    switch (table) {
    case View::kMatchesTable: {
        const BridgedSearchResults& match = *m_keywordArray[index];
        // The count follows the translated name, so a keyword shown as "Piano" with 12 matches
        // reads "Piano (12)". Shortening comes after joining, so the count is part of the text
        // that has to fit.
        const std::string text = localized(match.keyword()) + " (" + std::to_string(match.matchCount()) + ")";
        return QString::fromStdString(
            m_view->truncateToWidth(text, m_view->columnWidth(View::kMatchesTable, "matches"), 2));
    }
    case View::kResultsTable: {
        const BridgedFileIndexInfo& result = *m_flattenedResultsArray[index];
        if (column == "name")
            return result.fileNameLastPathComponent();
        // A one-shot shows gHyphen in place of a tempo. Other results hand over the value itself,
        // not formatted text; the beats column below works the same way.
        if (column == "tempo")
            return result.oneshot() ? QVariant(QString::fromLatin1(gHyphen)) : QVariant(result.tempoValue());
        if (column == "key")
            return result.keyString();
        if (column == "beats")
            return result.oneshot() ? QVariant(QString::fromLatin1(gHyphen)) : QVariant(result.beatValue());
        if (column == "quality")
            return result.qualityImage();
        return QVariant();
    }
    case View::kKeywordsTable: {
        // A keyword may have no text at all; its cell is then left empty.
        const std::optional<std::string>& text = m_localizedKeywordArray[index]->localizedKeyword();
        return text ? QVariant(QString::fromStdString(*text)) : QVariant();
    }
    }
    return QVariant();
}

// Answers from the stored flags without going to the disk, so it is cheap enough to ask for each
// row. The bound is the size of the flag list, not of the result list, so a result that has no
// flag yet counts as missing.
bool SearchController::resultFileExists(int row) const
{
    MAIN_THREAD;
    return row >= 0 && std::size_t(row) < m_flattenedResultsExist.size() && m_flattenedResultsExist[std::size_t(row)];
}

// A row that is negative or past the end gives none. The actions below lean on this, because
// m_contextualMenuRow may be left over from a longer list of results. The path is returned as
// stored, with its links unresolved.
std::optional<std::string> SearchController::pathForRow(int row) const
{
    MAIN_THREAD;
    if (row < 0 || std::size_t(row) >= m_flattenedResultsArray.size())
        return std::nullopt;
    return m_flattenedResultsArray[std::size_t(row)]->fileName();
}

std::optional<std::string> SearchController::pathForSelectedRow() const
{
    MAIN_THREAD;
    return pathForRow(m_view->selectedRow(View::kResultsTable));
}

// Hands the path straight to the browser for previewing; without a browser a click does nothing.
void SearchController::resultClicked(const std::string& path)
{
    MAIN_THREAD;
    if (m_fileBrowser)
        m_fileBrowser->previewFileAtPath(path);
}

// Favourites.

void SearchController::updateFavoriteButton()
{
    MAIN_THREAD;
    const std::optional<std::string> path = pathForSelectedRow();
    // With no result selected the title falls back to adding and the button is disabled.
    // m_favoriteButtonAdds keeps its old value, which has no effect: changeFavorite returns when
    // the selected row has no path.
    if (!path) {
        m_view->setFavoriteButtonTitle(localized(kSearchAddFavoriteText));
        m_view->setControlEnabled(View::kFavoriteButton, false);
        return;
    }
    const bool contained = m_fileBrowser && m_fileBrowser->favoritesContainsPath(*path);
    // The direction is stored along with the title, so a click does what the button says. Without
    // a browser nothing counts as a favourite.
    m_favoriteButtonAdds = !contained;
    m_view->setFavoriteButtonTitle(localized(contained ? kSearchRemoveFavoriteText : kSearchAddFavoriteText));
    m_view->setControlEnabled(View::kFavoriteButton, true);
}

// Runs on FavoritesChangedNotification, so a change made elsewhere also turns the button's title
// round.
void SearchController::favoritesChanged() { updateFavoriteButton(); }

// The button passes its own sender object, which is how changeFavorite knows to use the selected
// row and not the context menu's.
void SearchController::favoriteButtonClicked()
{
    MAIN_THREAD;
    if (m_favoriteButtonAdds)
        addFavorite(m_favoriteButtonSender.get());
    else
        removeFavorite(m_favoriteButtonSender.get());
}

void SearchController::addFavorite(foundation::Object* sender) { changeFavorite(sender, true); }

void SearchController::removeFavorite(foundation::Object* sender) { changeFavorite(sender, false); }

// Both favourite actions end here. The sender decides the row and add decides the direction; a row
// without a path changes nothing.
void SearchController::changeFavorite(foundation::Object* sender, bool add)
{
    MAIN_THREAD;
    // The favourite button acts on the selected row, the menus on the row of the last context menu.
    const int row
        = sender == m_favoriteButtonSender.get() ? m_view->selectedRow(View::kResultsTable) : m_contextualMenuRow;
    const std::optional<std::string> path = pathForRow(row);
    if (!path)
        return;
    // The browser is called only when the present state differs from the wanted one. Adding a path
    // that is already a favourite compares true with true and is skipped, as is removing one that
    // is not there.
    if (m_fileBrowser && m_fileBrowser->favoritesContainsPath(*path) != add) {
        if (add)
            m_fileBrowser->addFavoriteWithPath(*path);
        else
            m_fileBrowser->removeFavoriteWithPath(*path);
    }
    // The button describes the selected row, which may hold the same file as the menu's row, so it
    // is refreshed after a menu action too.
    updateFavoriteButton();
}

// The context menu's other actions.

void SearchController::replaceSelectedLoops(foundation::Object*)
{
    MAIN_THREAD;
    SearchHostDocument* document = currentDocument();
    const std::optional<std::string> path = pathForRow(m_contextualMenuRow);
    if (!path)
        return;
    // A file that cannot be read is reported by the action's boundary with its name; nothing is replaced.
    ui::ActionSubject subject(*path);
    // The source is loaded from the file the links lead to. When the path leads nowhere, the
    // exception leaves before anything is loaded, replaced or stopped.
    const std::optional<std::string> resolved = resolvedSearchResultPath(*path);
    if (!resolved)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The file cannot be found.");
    // The local Ref holds the source for the length of the document's call below.
    const foundation::Ref<AudioSource> source = MediaManager::sharedMediaManager()->loadWithURLShowOfflineDialog(
        zeltrix::CURL(*resolved).getURLString(), false);
    if (document && source)
        document->performReplaceSelectedAudioSectionsWithSource(source.get());
    // The preview ends after the replacement. It also ends when there was no document or no
    // source, but not when an exception left earlier.
    if (m_fileBrowser)
        m_fileBrowser->stopPreview();
}

// The test is the reverse of the one in changeFavorite: only the context menu's sender picks the
// menu's row, and any other sender, null included, acts on the selected row.
void SearchController::openInEditor(foundation::Object* sender)
{
    MAIN_THREAD;
    const int row
        = sender == m_contextualMenuSender.get() ? m_contextualMenuRow : m_view->selectedRow(View::kResultsTable);
    const std::optional<std::string> path = pathForRow(row);
    // A row without a path and a path that leads nowhere are both passed over silently, whereas
    // replaceSelectedLoops throws for the latter.
    if (const std::optional<std::string> resolved = path ? resolvedSearchResultPath(*path) : std::nullopt)
        LoopFileUtilities::openInEditor(*resolved);
}

// The path goes over as stored, links unresolved, unlike in openInEditor. The sender is ignored:
// the row is that of the last context menu.
void SearchController::revealInFileViewer(foundation::Object*)
{
    MAIN_THREAD;
    if (const std::optional<std::string> path = pathForRow(m_contextualMenuRow))
        LoopFileUtilities::revealInFileViewer(*path);
}

// Maps an item's action name to its method. The menu's sender goes along so that openInEditor and
// changeFavorite use the row menuForTableColumn stored; without a browser the controller calls its
// own method. An unknown name does nothing.
void SearchController::contextMenuItemChosen(const std::string& action)
{
    MAIN_THREAD;
    foundation::Object* sender = m_contextualMenuSender.get();
    // The items' target is the browser, which passes them back while its Search tab is shown.
    SearchBrowser* browser = m_fileBrowser;
    if (action == "addFavorite:")
        browser ? browser->addFavorite(sender) : addFavorite(sender);
    else if (action == "removeFavorite:")
        browser ? browser->removeFavorite(sender) : removeFavorite(sender);
    else if (action == "replaceSelectedLoops:")
        browser ? browser->replaceSelectedLoops(sender) : replaceSelectedLoops(sender);
    else if (action == "openInEditor:")
        browser ? browser->openInEditor(sender) : openInEditor(sender);
    else if (action == "revealInFileViewer:")
        browser ? browser->revealInFileViewer(sender) : revealInFileViewer(sender);
}

// Drags and the context menu.

bool SearchController::writeRows(View::Table table, const std::vector<int>& rows, DraggedFiles& files)
{
    MAIN_THREAD;
    // Only results can be dragged out. Each return of false comes before files is assigned, so the
    // caller's value is untouched when the drag is refused.
    if (table != View::kResultsTable)
        return false;
    // Without multiple selection the drag must hold exactly one row, and that row must lead to a
    // file.
    if (!m_fileBrowser || !m_fileBrowser->allowsMultipleSelection()) {
        if (rows.size() != 1)
            return false;
        const std::optional<std::string> path = pathForRow(rows.front());
        const std::optional<std::string> resolved = path ? resolvedSearchResultPath(*path) : std::nullopt;
        if (!resolved)
            return false;
        // A single file and a list of files go out under different pasteboard types, so the
        // receiver can tell the two kinds of drag apart.
        files = DraggedFiles { FilePathPboardType, { *resolved } };
        return true;
    }
    if (rows.empty())
        return false;
    // Here a row that leads nowhere is left out instead of stopping the drag: of rows 2, 5 and 7,
    // with the file of 5 gone, the paths of 2 and 7 are dragged.
    files = DraggedFiles { FilePathsPboardType, {} };
    for (const int row : rows)
        if (const std::optional<std::string> path = pathForRow(row))
            if (const std::optional<std::string> resolved = resolvedSearchResultPath(*path))
                files.paths.push_back(*resolved);
    return true;
}

// Builds the menu and also stores the row its actions will work on. None means no menu, for
// another table or a row without a result.
std::optional<std::vector<SearchController::ContextMenuItem>> SearchController::menuForTableColumn(
    View::Table table, const std::string&, int row)
{
    MAIN_THREAD;
    if (table != View::kResultsTable)
        return std::nullopt;
    const std::optional<std::string> path = pathForRow(row);
    if (!path)
        return std::nullopt;
    // Stored only once the row is known to have a path, so asking for a menu off the results
    // leaves the earlier row in place.
    m_contextualMenuRow = row;
    // stem() drops the last extension only: "Bass.Slow.aif" is named "Bass.Slow" in the menu.
    const std::string name = std::filesystem::path(*path).stem().string();
    // The disk is asked afresh here instead of using the stored flag, so the items match the
    // file's state as the menu opens.
    const bool exists = searchResultFileExists(*path);
    const bool favorite = m_fileBrowser && m_fileBrowser->favoritesContainsPath(*path);
    const bool audio = exists && isPlaceableAudioFile(*path);
    SearchHostDocument* document = currentDocument();
    const bool sectionsSelected = document && document->haveSelectedAudioSections();
    // The last value of each item tells whether it can be chosen. All depend on the file existing,
    // so a missing file disables the whole menu; otherwise exactly one of the two favourite items
    // is enabled. Replacing needs both a placeable audio file and audio sections selected in the
    // document.
    return std::vector<ContextMenuItem> {
        { "addFavorite:", {}, exists && !favorite },
        { "removeFavorite:", {}, exists && favorite },
        { "replaceSelectedLoops:", LocalizedFormat::withObject(localized("Replace Selected Loops with %@"), name),
            exists && sectionsSelected && audio },
        { "openInEditor:", {}, exists && audio },
        { "revealInFileViewer:", {}, exists },
    };
}
