// The browser window's rules over a recorded window: the shared browser and the browsers of
// documents, the tab each keeps and mirrors, stored state and placement, the menu actions' way to
// the tab's controller, and the favourites shared between browsers.
#include <gtest/gtest.h>

#include "Foundation/ApplicationActivity.h"
#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/Files/DirectoryController.h"
#include "Verdanel/Tests/BrowserFixture.h"

namespace {

using namespace browsertest;
using InfoView = FileBrowserView::InfoView;

class BrowserWindowRules : public BrowserFixture {
protected:
    // Counts the favourites notifications while it lives.
    struct FavoritesNotifications {
        int count = 0;
        foundation::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
            FavoritesChangedNotification, {}, [this](const foundation::Notification&) { ++count; });
    };

    static std::vector<std::string> paths(const FileBrowser& browser)
    {
        std::vector<std::string> all;
        for (const auto& node : browser.favorites())
            all.push_back(node->fullPath());
        return all;
    }
};

TEST_F(BrowserWindowRules, TheSharedBrowserIsMadeOnceSeesItselfSharedWhileSettingUpAndEndsWithTheApplication)
{
    std::filesystem::create_directories(folder / "Stored");
    LoopPreferences::setObject(
        foundation::PropertyList::array({ foundation::PropertyList((folder / "Stored").string()) }),
        LoopFileBrowserFavoritesKey);
    LoopPreferences::setString(FileBrowser::kFavoritesTab, LoopFileBrowserSelectedTabKey);
    LoopPreferences::setBool(true, LoopFileBrowserFileInfoVisibleKey);

    FileBrowser* shared = FileBrowser::sharedFileBrowser();
    EXPECT_EQ(FileBrowser::sharedFileBrowser(), shared);
    EXPECT_EQ(gSharedFileBrowser, shared);
    // Its set-up loaded the favourites and took the stored tab and pane.
    EXPECT_EQ(paths(*shared), (std::vector<std::string> { (folder / "Stored").string() }));
    RecordedBrowserView& view = record(*shared);
    EXPECT_EQ(view.tab, FileBrowser::kFavoritesTab);
    EXPECT_EQ(view.paneHolder, FileBrowser::kFavoritesTab);
    EXPECT_EQ(view.shown, InfoView::kBigLoop);
    EXPECT_EQ(view.disclosure, 1);
    EXPECT_TRUE(view.showsEmptyTexts());
    EXPECT_FALSE(view.startEnabled || view.stopEnabled) << "the transport is off at set-up";
    EXPECT_TRUE(shared->isMainFileBrowser());

    // The termination ends it; its teardown keeps the tab and the pane's state.
    shared->syncTabView(FileBrowser::kSearchTab);
    shared->disclosureBtnClicked();
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationWillTerminateNotification);
    EXPECT_EQ(gSharedFileBrowser, nullptr);
    EXPECT_EQ(LoopPreferences::stringForKey(LoopFileBrowserSelectedTabKey), FileBrowser::kSearchTab);
    EXPECT_FALSE(LoopPreferences::boolForKey(LoopFileBrowserFileInfoVisibleKey));
}

TEST_F(BrowserWindowRules, DocumentBrowsersShareTheFavouritesAndTheSharedBrowserMirrorsTheirTab)
{
    host->globalBrowser = false;
    LoopPreferences::setString("No Such Tab", LoopFileBrowserSelectedTabKey);
    recordingtest::TestHostDocument& first = host->openDocument();
    FileBrowser& firstBrowser = host->makeBrowserFor(first);
    // The first document's browser brought the shared one into being; a stored tab the window
    // does not have leaves the first tab.
    ASSERT_NE(gSharedFileBrowser, nullptr);
    EXPECT_NE(gSharedFileBrowser, &firstBrowser);
    EXPECT_EQ(record(firstBrowser).tab, FileBrowser::kComputerTab);
    EXPECT_EQ(record(firstBrowser).paneHolder, FileBrowser::kComputerTab);
    recordingtest::TestHostDocument& second = host->openDocument();
    FileBrowser& secondBrowser = host->makeBrowserFor(second);

    // A favourite added through one browser is there in the other without reloading.
    std::filesystem::create_directories(folder / "Kicks");
    firstBrowser.addFavoriteWithPath((folder / "Kicks").string());
    EXPECT_EQ(paths(secondBrowser), (std::vector<std::string> { (folder / "Kicks").string() }));
    EXPECT_EQ(&firstBrowser.favorites(), &secondBrowser.favorites());
    EXPECT_EQ(&gSharedFileBrowser->favorites(), &firstBrowser.favorites());

    // The current document's browser is the main one.
    EXPECT_TRUE(secondBrowser.isMainFileBrowser());
    EXPECT_FALSE(firstBrowser.isMainFileBrowser());
    EXPECT_FALSE(gSharedFileBrowser->isMainFileBrowser());
    EXPECT_EQ(secondBrowser.windowWillReturnUndoManager(), second.undo);

    // A tab chosen in a document browser is chosen in the shared one; not the other way round.
    firstBrowser.syncTabView(FileBrowser::kSearchTab);
    EXPECT_EQ(record(*gSharedFileBrowser).tab, FileBrowser::kSearchTab);
    EXPECT_EQ(record(secondBrowser).tab, FileBrowser::kComputerTab);
    gSharedFileBrowser->syncTabView(FileBrowser::kFavoritesTab);
    EXPECT_EQ(record(firstBrowser).tab, FileBrowser::kSearchTab);

    // Without a current document nothing is main and nothing undoes.
    host->current = nullptr;
    EXPECT_FALSE(secondBrowser.isMainFileBrowser());
    EXPECT_EQ(secondBrowser.windowWillReturnUndoManager(), nullptr);
}

TEST_F(BrowserWindowRules, TheWindowTakesTheFirstScreensHeightUnlessAFrameWasSaved)
{
    EXPECT_EQ(
        FileBrowser::placementInVisibleFrame({ 0, 22, 1280, 1002 }, 300), (foundation::Rect { 2, 23, 300, 1000 }));
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    EXPECT_EQ(view.frame, (foundation::Rect { 2, 23, 300, 1000 }));
    view.savedFrame = foundation::Rect { 50, 60, 400, 500 };
    browser.configureWindowForScreen();
    EXPECT_EQ(view.frame, (foundation::Rect { 50, 60, 400, 500 }));
}

TEST_F(BrowserWindowRules, AMenuActionInATabOfAnotherNameIsAnInternalFailureAndOpenInEditorStopsThePreviewAllTheSame)
{
    host->openDocument();
    FileBrowser& browser = sharedBrowser();
    RecordedBrowserView& view = record(browser);
    browser.previewFile(node(writeLoop("loop.aif")).get());
    ASSERT_TRUE(view.stopEnabled);
    view.tab = "Other";
    try {
        browser.openInEditor(nullptr);
        ADD_FAILURE() << "no failure raised";
    } catch (const foundation::Exception& failure) {
        EXPECT_NE(failure.reason().find("Invalid parameter not satisfying:"), std::string::npos) << failure.reason();
    }
    EXPECT_FALSE(view.stopEnabled);
    EXPECT_TRUE(view.startEnabled);
    // With no tab selected an action does nothing.
    view.tab.clear();
    EXPECT_NO_THROW(browser.addFavorite(nullptr));
}

TEST_F(BrowserWindowRules, FavouritesAreStoredOnceInAlphabeticalOrderAndEveryChangeIsAnnounced)
{
    FileBrowser& browser = sharedBrowser();
    FavoritesNotifications notifications;
    for (const char* name : { "zeta", "Alpha", "Mid" })
        std::filesystem::create_directories(folder / name);
    const std::string zeta = (folder / "zeta").string(), alpha = (folder / "Alpha").string();

    browser.addFavoriteWithPath(zeta);
    browser.addFavoriteWithPath(zeta);
    EXPECT_EQ(notifications.count, 1) << "the same path twice is stored once";
    browser.addFavoriteWithPath(alpha);
    EXPECT_EQ(browser.favoritePaths(), (std::vector<std::string> { alpha, zeta })) << "case is ignored";
    EXPECT_EQ(paths(browser), (std::vector<std::string> { alpha, zeta }));
    const foundation::PropertyList stored = *LoopPreferences::objectForKey(LoopFileBrowserFavoritesKey);
    ASSERT_EQ(stored.count(), 2u);
    EXPECT_EQ(stored.elementAt(0).stringValue(), alpha);

    // A node already among the favourites is not listed twice; a list adds what is missing and
    // is stored and announced even when nothing was missing.
    browser.addFavoriteWithNode(node(folder / "zeta").get());
    EXPECT_EQ(browser.favoritePaths().size(), 2u);
    const int before = notifications.count;
    browser.addFavoritesFromArray({ zeta });
    EXPECT_EQ(notifications.count, before + 1);
    browser.addFavoritesFromArray({ (folder / "Mid").string(), alpha });
    EXPECT_EQ(browser.favoritePaths().size(), 3u);

    EXPECT_TRUE(browser.favoritesContainsAllPathsFromArray({}));
    EXPECT_FALSE(browser.favoritesContainsAllPathsFromArray({ zeta, (folder / "other").string() }));
    EXPECT_EQ(browser.favoritesContainsPathsFromArray({ zeta, (folder / "other").string() }), 1u);
    EXPECT_TRUE(browser.favoritesContainsNode(node(folder / "Alpha").get()));

    // From the Computer tab a node of a favourite's path removes the favourite; a node that is
    // no favourite changes nothing but is stored and announced.
    browser.removeFavoriteWithNode(node(folder / "Mid").get());
    EXPECT_EQ(browser.favoritePaths(), (std::vector<std::string> { alpha, zeta }));
    const int unchanged = notifications.count;
    browser.removeFavoriteWithNode(node(folder.path()).get());
    EXPECT_EQ(browser.favoritePaths().size(), 2u);
    EXPECT_EQ(notifications.count, unchanged + 1);
    // From the Favorites tab the node is the favourite itself.
    browser.syncTabView(FileBrowser::kFavoritesTab);
    browser.removeFavoriteWithNode(browser.favorites().front().get());
    EXPECT_EQ(browser.favoritePaths(), (std::vector<std::string> { zeta }));
}

TEST_F(BrowserWindowRules, StoredFavouritesKeepGoneFoldersAmongThePathsSkipWhatIsNoPathAndMarkVolumeRoots)
{
    std::filesystem::create_directories(folder / "here");
    LoopPreferences::setObject(foundation::PropertyList::array({ foundation::PropertyList((folder / "gone").string()),
                                   foundation::PropertyList(std::int64_t(7)), foundation::PropertyList("/"),
                                   foundation::PropertyList((folder / "here").string()) }),
        LoopFileBrowserFavoritesKey);
    FileBrowser& browser = sharedBrowser();
    EXPECT_EQ(browser.favoritePaths(),
        (std::vector<std::string> { (folder / "gone").string(), "/", (folder / "here").string() }));
    ASSERT_EQ(browser.favorites().size(), 2u);
    EXPECT_EQ(browser.favorites()[0]->fullPath(), "/");
    EXPECT_EQ(browser.favorites()[0]->nodeType(), FileNode::kVolume) << "a mounted volume's root";
    EXPECT_EQ(browser.favorites()[1]->nodeType(), FileNode::kFolder);
    // The directory controller lists the favourites at the top of its tree.
    browser.syncTabView(FileBrowser::kFavoritesTab);
    EXPECT_EQ(browser.directoryController()->numberOfRows(DirectoryControllerView::kFavorites), 2);
}

} // namespace
