/*
 * Makes, sets up and ends the browsers, and passes selections, menu actions and saved state
 * between the view and the two tab controllers. Both ways of making a browser run loadLayout,
 * which builds the controllers and the view, wakes the controllers and then sets up the browser
 * itself. gSharedFileBrowser ties the instances together: it decides who loads the favourites,
 * whose lists are shared and, in the global arrangement, which browser follows the selection.
 * Notifications lead to refresh or stopPreview. tearDown runs from the destructor and stores the
 * tab, the pane's state and the window frame.
 */
#include "Verdanel/Files/FileBrowser.h"

#include <algorithm>

#include "Engine/EngineExports.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/DistributedNotificationCenter.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Desktop/Workspace.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/LoopHostApplication.h"

// A plain pointer that stands for one counted reference, taken in sharedFileBrowser and given back
// in applicationWillTerminate.
FileBrowser* gSharedFileBrowser = nullptr;

namespace {

// The static lives inside the function so that it exists on first use, whatever the order in which
// other globals are set up. It is returned by reference so that setViewFactory can replace it.
FileBrowser::ViewFactory& browserViewFactory()
{
    static FileBrowser::ViewFactory s_factory = [](FileBrowser& browser) { return makeFileBrowserWindow(browser); };
    return s_factory;
}

// Without a host application the answer is yes, so a browser running alone behaves as the global
// one.
bool hostWantsOneBrowser()
{
    LoopHostApplication* host = LoopHostApplication::shared();
    return !host || host->fileBrowserIsGlobal();
}

} // namespace

// Affects only browsers made later, because loadLayout asks for the factory once for each browser.
void FileBrowser::setViewFactory(ViewFactory factory) { browserViewFactory() = std::move(factory); }

FileBrowser* FileBrowser::sharedFileBrowser()
{
    MAIN_THREAD;
    if (!gSharedFileBrowser) {
        // The variable holds the browser's own reference; it names the browser before its
        // set-up runs, so that the set-up sees itself as the shared browser.
        gSharedFileBrowser = new FileBrowser;
        // The pointer does not count by itself; this retain is what the release in
        // applicationWillTerminate balances.
        gSharedFileBrowser->retain();
        gSharedFileBrowser->loadLayout();
    }
    return gSharedFileBrowser;
}

foundation::Ref<FileBrowser> FileBrowser::makeFileBrowser()
{
    // The Ref holds the browser before its set-up runs, so references taken and dropped during
    // loadLayout cannot bring its count to zero.
    foundation::Ref<FileBrowser> browser(new FileBrowser);
    browser->loadLayout();
    return browser;
}

// While the shared browser itself is constructed the variable is still null, so it starts with
// fresh lists. A document's browser made first does the same and changes over in awakeFromNib.
FileBrowser::FileBrowser()
    // Every browser made beside the shared one holds the shared one's very lists.
    : m_favorites(gSharedFileBrowser ? gSharedFileBrowser->m_favorites : std::make_shared<Favorites>())
{
}

FileBrowser::~FileBrowser() { tearDown(); }

void FileBrowser::loadLayout()
{
    // The controllers exist before the window is made but are woken only after it, so the factory
    // can already reach them through the browser and they find a view when they wake.
    m_directoryController = foundation::make<DirectoryController>(*this);
    m_searchController = foundation::make<SearchController>(this);
    if (const ViewFactory& factory = browserViewFactory())
        m_view = factory(*this);
    // An empty factory and one that returns null both end here; the set-up that follows uses
    // m_view without checks.
    FOUNDATION_REQUIRE_DESCRIBED(m_view, "the browser's window could be made");
    m_directoryController->awakeFromNib();
    m_searchController->awakeFromNib();
    awakeFromNib();
}

void FileBrowser::awakeFromNib()
{
    // Only the shared browser loads the favourites and watches for the end of the application. The
    // others take over its lists and belong to whoever made them.
    if (gSharedFileBrowser == this) {
        m_observers.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
            foundation::ApplicationWillTerminateNotification, {},
            [this](const foundation::Notification&) { applicationWillTerminate(); }));
        loadFavorites();
    }
    observeNotifications();
    setUpGain();

    // The tab chosen last, where this browser is the one that keeps it: the shared browser of the
    // global arrangement, or a document's browser (which brings the shared browser into being).
    const bool global = hostWantsOneBrowser();
    // In the document arrangement this comparison may create the shared browser, whose whole
    // set-up then runs inside this one. It cannot recurse further, because the variable names the
    // shared browser before its set-up starts.
    const bool restoresTab = global ? this == gSharedFileBrowser : this != sharedFileBrowser();
    // A missing value, or one that is not a string, leaves the tab with which the view came up.
    if (restoresTab)
        if (std::optional<foundation::PropertyList> tab = LoopPreferences::objectForKey(LoopFileBrowserSelectedTabKey);
            tab && tab->is(foundation::PropertyList::Type::String))
            m_view->selectTab(tab->stringValue());
    // A document's browser made before the shared one holds the shared lists from now on, so
    // that every browser sees each change of the favourites.
    if (gSharedFileBrowser && gSharedFileBrowser != this)
        m_favorites = gSharedFileBrowser->m_favorites;
    const std::string selected = selectedTabIdentifier();
    FOUNDATION_REQUIRE(selected == kComputerTab || selected == kFavoritesTab || selected == kSearchTab);
    // The pane is placed by hand because a tab change during the set-up is ignored while m_isSetUp
    // is false.
    m_view->putPaneIntoHolder(selected);
    // From here on tab changes are handled, and tearDown will store the browser's state.
    m_isSetUp = true;
    if (LoopPreferences::boolForKey(LoopFileBrowserFileInfoVisibleKey))
        disclosureBtnClicked();
    setFileInfoTextForNoFile(std::nullopt);
    configureWindowForScreen();
}

// The handlers capture a bare this and keep no reference to the browser, so their tokens must be
// removed before the browser goes; tearDown does that first.
void FileBrowser::observeNotifications()
{
    // The inner handler captures only this, nothing of the local lambda, so it can be called long
    // after this method has returned.
    auto refreshOn = [this](foundation::NotificationCenter& center, const char* name) {
        m_observers.push_back(center.addObserver(name, {}, [this](const foundation::Notification&) { refresh(); }));
    };
    // The mount and unmount notices are observed on the workspace's own centre, not on the default
    // one used below.
    foundation::NotificationCenter& workspace = ui::Workspace::shared().notificationCenter();
    refreshOn(workspace, ui::WorkspaceDidMountNotification);
    refreshOn(workspace, ui::WorkspaceDidUnmountNotification);
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    refreshOn(center, foundation::ApplicationWillBecomeActiveNotification);
    refreshOn(center, LoopFileSystemChangedNotification);
    refreshOn(center, LoopRecordingAddAudioSourceNotification);
    m_observers.push_back(center.addObserver(foundation::ApplicationWillResignActiveNotification, {},
        [this](const foundation::Notification&) { stopPreview(); }));
    // The engine's notice comes through the distributed centre. stopPreview then puts the buttons
    // back, so that the start button can be used again.
    m_observers.push_back(foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        EngineFinishedPreviewingOneShotNotification, {}, [this](const foundation::Notification&) { stopPreview(); }));
}

void FileBrowser::tearDown()
{
    // Observers go first, so that no notice can call refresh or stopPreview on a browser already
    // partly taken down.
    for (foundation::ObserverToken& observer : m_observers)
        observer.remove();
    m_observers.clear();
    // A browser whose set-up did not finish writes nothing, and so leaves the stored preferences
    // as they were. Where several browsers end, the last one's values remain.
    if (m_view && m_isSetUp) {
        LoopPreferences::setBool(m_view->infoViewInPlaceholder() != FileBrowserView::InfoView::kSmallLoop,
            LoopFileBrowserFileInfoVisibleKey);
        LoopPreferences::setString(selectedTabIdentifier(), LoopFileBrowserSelectedTabKey);
        m_view->saveFrame(kFrameName);
        clearMovieView();
    }
    // The window's parts that go now send the browser nothing more.
    m_isSetUp = false;
    // applicationWillTerminate has already cleared the variable on its own path; this covers a
    // shared browser that ends in some other way.
    if (gSharedFileBrowser == this)
        gSharedFileBrowser = nullptr;
    m_view.reset();
    m_previewNode = nullptr;
    // The search controller is counted and may be held elsewhere too, so its pointer back to the
    // browser is cleared before the reference is dropped.
    if (m_searchController)
        m_searchController->setFileBrowser(nullptr);
    m_searchController = nullptr;
    m_directoryController = nullptr;
}

void FileBrowser::applicationWillTerminate()
{
    MAIN_THREAD;
    if (gSharedFileBrowser != this)
        return;
    // The shared browser's own reference goes; the teardown writes what it keeps.
    gSharedFileBrowser = nullptr;
    // This can be the last reference, in which case the object is deleted here. Nothing that
    // touches a member may follow.
    release();
}

void FileBrowser::showWindow()
{
    MAIN_THREAD;
    if (m_view)
        m_view->showWindow();
}

// Decides which browser loads a preview after a tab change. In the document arrangement no browser
// is the main one while there is no current document.
bool FileBrowser::isMainFileBrowser() const
{
    MAIN_THREAD;
    if (hostWantsOneBrowser())
        return this == gSharedFileBrowser;
    return currentDocumentBrowser() == this;
}

SearchController* FileBrowser::sharedBrowserSearchController() const
{
    MAIN_THREAD;
    return gSharedFileBrowser ? gSharedFileBrowser->m_searchController.get() : nullptr;
}

SearchHostDocument* FileBrowser::currentDocument() const
{
    MAIN_THREAD;
    LoopHostApplication* host = LoopHostApplication::shared();
    return host ? host->currentDocument() : nullptr;
}

// The caller receives the reference. A bare pointer taken from the result lasts only to the end of
// that statement unless something else, such as m_previewNode, takes hold of the node.
foundation::Ref<FileNode> FileBrowser::searchSelection() const
{
    const std::optional<std::string> path = m_searchController->pathForSelectedRow();
    return path ? FileNode::initWithFullPath(*path, nullptr, {}) : nullptr;
}

// The result is typed as a plain object because it serves only for an identity comparison with
// this.
const foundation::Object* FileBrowser::currentDocumentBrowser() const
{
    LoopHostApplication* host = LoopHostApplication::shared();
    LoopHostDocument* document = host ? host->currentDocument() : nullptr;
    return document ? document->fileBrowser() : nullptr;
}

// No host counts as no documents, which keeps the start button off in enablePreviewButtons.
std::size_t FileBrowser::openDocumentCount() const
{
    LoopHostApplication* host = LoopHostApplication::shared();
    return host ? host->documents().size() : 0;
}

// Undo in the browser's window goes to the current document, so the answer changes as the user
// switches documents; with none it is null.
foundation::UndoManager* FileBrowser::windowWillReturnUndoManager() const
{
    MAIN_THREAD;
    LoopHostApplication* host = LoopHostApplication::shared();
    LoopHostDocument* document = host ? host->currentDocument() : nullptr;
    return document ? document->undoManager() : nullptr;
}

// Closing the window ends only the preview. The browser, its controllers and its observers stay
// until the last reference goes.
void FileBrowser::windowWillClose() { stopPreview(); }

// Tabs

std::string FileBrowser::selectedTabIdentifier() const
{
    MAIN_THREAD;
    return m_view ? m_view->selectedTabIdentifier() : std::string();
}

void FileBrowser::syncTabView(const std::string& identifier)
{
    MAIN_THREAD;
    if (m_view)
        m_view->selectTab(identifier);
}

void FileBrowser::selectFileWithPath(const std::string& path)
{
    MAIN_THREAD;
    // The tab changes first, so that the file is then selected in a list that is already in front.
    syncTabView(kComputerTab);
    m_directoryController->selectFileWithPath(path);
}

void FileBrowser::refresh()
{
    MAIN_THREAD;
    m_directoryController->refresh();
    // Only the shared browser of the global arrangement shows its selection again; a document's
    // browser just refreshes its list. Showing it again goes through previewFile, which stops a
    // preview that is playing.
    if (hostWantsOneBrowser() && this == gSharedFileBrowser)
        setPreviewForVisibleSelection();
}

// The setting is kept here and in both controllers, so it should be changed through this method to
// keep the three in agreement.
void FileBrowser::setAllowsMultipleSelection(bool allows)
{
    MAIN_THREAD;
    m_allowsMultipleSelection = allows;
    m_directoryController->setAllowsMultipleSelection(allows);
    m_searchController->setAllowsMultipleSelection(allows);
}

void FileBrowser::setUseAcceleratedDrawingForResults(bool accelerated)
{
    MAIN_THREAD;
    m_searchController->setUseAcceleratedDrawingForResults(accelerated);
}

// Moves the one information pane to the new tab and, in the main browser, makes that tab's
// selection the preview node. Calls during set-up and teardown are ignored. A document's browser
// passes the tab on to the shared one, which passes it no further, so the exchange ends after one
// step.
void FileBrowser::tabViewDidSelectTabViewItem()
{
    MAIN_THREAD;
    if (!m_isSetUp)
        return;
    const bool main = isMainFileBrowser();
    stopPreview();
    // There is a single pane, so it leaves its old holder before it is put into the new one.
    m_view->removePaneFromHolder();
    const std::string selected = selectedTabIdentifier();
    if (selected == kComputerTab || selected == kFavoritesTab) {
        if (main) {
            setPreviewNode(m_directoryController->selectedItem());
            setFileInfoTextForNode(m_previewNode.get());
        }
    } else if (selected == kSearchTab) {
        if (main) {
            // m_previewNode takes hold of the node before the temporary reference ends, and the
            // next line uses that same node instead of asking the search again.
            setPreviewNode(searchSelection().get());
            setFileInfoTextForNode(m_previewNode.get());
        }
    } else {
        // Each accepted identifier was handled above, so this condition is false whenever it is
        // reached and the requirement fails.
        FOUNDATION_REQUIRE(selected == kComputerTab || selected == kFavoritesTab || selected == kSearchTab);
    }
    m_view->putPaneIntoHolder(selected);
    // The shared browser shows the tab chosen last in any browser.
    if (gSharedFileBrowser && gSharedFileBrowser != this)
        gSharedFileBrowser->syncTabView(selected);
}

// State and placement

FBState FileBrowser::getFBState() const
{
    MAIN_THREAD;
    FBState state;
    // The raw slider position is stored, not the dB value, so setFBState can put it back without
    // conversion.
    state.gainPosition = m_view->gainPosition();
    state.selectedTab = selectedTabIdentifier();
    state.disclosureState = m_view->disclosureState();
    state.showsColumns = m_searchController->showsColumns();
    state.keywordTypeIndex = m_searchController->keywordTypeIndex();
    state.signatureIndex = m_searchController->signatureIndex();
    state.keyTypeIndex = m_searchController->keyTypeIndex();
    return state;
}

// Applies a state taken by getFBState. This method posts no gain itself; startPreview sends the
// slider's gain before it plays.
void FileBrowser::setFBState(const FBState& state)
{
    MAIN_THREAD;
    m_view->setGainPosition(state.gainPosition);
    syncTabView(state.selectedTab);
    m_searchController->selectKeywordTypeIndex(state.keywordTypeIndex);
    m_searchController->selectSignatureIndex(state.signatureIndex);
    m_searchController->selectKeyTypeIndex(state.keyTypeIndex);
    // The button is clicked only when the states differ, so a pane that already matches is left
    // alone.
    if (m_view->disclosureState() != state.disclosureState)
        disclosureBtnClicked();
    if (state.showsColumns) {
        m_searchController->columnsSelected();
        m_searchController->selectColumnsOrButtonsTag(SearchControllerView::kColumnView);
    } else {
        m_searchController->buttonsSelected();
        m_searchController->selectColumnsOrButtonsTag(SearchControllerView::kButtonView);
    }
}

// A visible frame at (0, 25) of 1440 by 875 with width 300 gives (2, 26), 300 by 873: the top edge
// lies at 899, one below 900.
foundation::Rect FileBrowser::placementInVisibleFrame(const foundation::Rect& visible, float width)
{
    MAIN_THREAD;
    // One pixel clear of the visible frame's top and bottom, two of its left edge.
    return { visible.x + 2.0f, visible.y + 1.0f, width, visible.height - 2.0f };
}

void FileBrowser::configureWindowForScreen()
{
    MAIN_THREAD;
    // A frame saved by tearDown under the same name wins; the computed placement serves only when
    // none can be restored.
    if (m_view->restoreFrame(kFrameName))
        return;
    m_view->setWindowFrame(placementInVisibleFrame(m_view->firstScreenVisibleFrame(), m_view->windowFrame().width));
}

// Menu actions

int FileBrowser::tabController() const
{
    const std::string selected = selectedTabIdentifier();
    // Without a view the identifier is empty, and the -1 makes forwardMenuAction do nothing
    // instead of failing the requirement below.
    if (selected.empty())
        return -1;
    if (selected == kComputerTab || selected == kFavoritesTab)
        return 0;
    FOUNDATION_REQUIRE(selected == kSearchTab);
    return 1;
}

// Each action brings one function for each controller, and only the one for the selected tab is
// called. They are plain function pointers, so the lambdas passed in can capture nothing and
// receive the sender as an argument.
void FileBrowser::forwardMenuAction(void (*directory)(DirectoryController&, foundation::Object*),
    void (*search)(SearchController&, foundation::Object*), foundation::Object* sender)
{
    switch (tabController()) {
    case 0:
        directory(*m_directoryController, sender);
        break;
    case 1:
        search(*m_searchController, sender);
        break;
    default:
        break;
    }
}

void FileBrowser::addFavorite(foundation::Object* sender)
{
    MAIN_THREAD;
    forwardMenuAction([](DirectoryController& c, foundation::Object* s) { c.addFavorite(s); },
        [](SearchController& c, foundation::Object* s) { c.addFavorite(s); }, sender);
}

void FileBrowser::removeFavorite(foundation::Object* sender)
{
    MAIN_THREAD;
    forwardMenuAction([](DirectoryController& c, foundation::Object* s) { c.removeFavorite(s); },
        [](SearchController& c, foundation::Object* s) { c.removeFavorite(s); }, sender);
}

void FileBrowser::revealInFileViewer(foundation::Object* sender)
{
    MAIN_THREAD;
    forwardMenuAction([](DirectoryController& c, foundation::Object* s) { c.revealInFileViewer(s); },
        [](SearchController& c, foundation::Object* s) { c.revealInFileViewer(s); }, sender);
}

void FileBrowser::openInEditor(foundation::Object* sender)
{
    MAIN_THREAD;
    // The preview stops whatever happens to the action.
    struct StopAfterwards {
        FileBrowser& browser;
        // Runs once forwardMenuAction is done, also when no tab was selected and no action was
        // taken.
        ~StopAfterwards() { browser.stopPreview(); }
    } stop { *this };
    forwardMenuAction([](DirectoryController& c, foundation::Object* s) { c.openInEditor(s); },
        [](SearchController& c, foundation::Object* s) { c.openInEditor(s); }, sender);
}

void FileBrowser::replaceSelectedLoops(foundation::Object* sender)
{
    MAIN_THREAD;
    forwardMenuAction([](DirectoryController& c, foundation::Object* s) { c.replaceSelectedLoops(s); },
        [](SearchController& c, foundation::Object* s) { c.replaceSelectedLoops(s); }, sender);
}
