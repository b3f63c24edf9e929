#pragma once
// The loop browser: a window of three tabs, "Computer" (the folders of the computer),
// "Favorites" (the user's favourite folders) and "Search" (the loop index), one file information
// pane that moves into the selected tab, and a preview transport with a gain slider and a mute
// button. This class holds the browser's rules without a widget; a FileBrowserView shows them.
//
// The host decides whether one browser serves the whole application or each document has its
// own (LoopHostApplication::fileBrowserIsGlobal). Either way one shared browser exists: it keeps
// the favourites and the tab chosen last; document browsers share its favourites lists. The tabs
// are run by a DirectoryController (Computer, Favorites) and a SearchController (Search), to
// which the menu actions of the selected tab go.
//
// A chosen audio file is loaded as the Middleman's preview (through the Configuration the host
// hands over) and played at the song's tempo and key; a movie plays in the pane's movie view. The
// gain and mute reach the engine's preview track as parameter overrides through the MiddleMan.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Object.h"
#include "Foundation/ObserverToken.h"
#include "Foundation/Ref.h"
#include "Foundation/ThreadKind.h"
#include "Verdanel/Files/FileBrowserView.h"
#include "Verdanel/Files/SearchBrowser.h"

class Configuration;
class DirectoryController;
class FileNode;
class SearchController;

namespace foundation {
class UndoManager;
}

// Posted on the default centre, with no object, after every change of the favourites.
extern const char* const FavoritesChangedNotification; // "Favorites Changed Notification"
// Localization keys of the favourite buttons' titles.
extern const char* const kAddFavoriteText; // "Add Favorite"
extern const char* const kRemoveFavoriteText; // "Remove Favorite"

// The browser's restorable state.
struct FBState {
    float gainPosition = 0.0f;
    std::string selectedTab;
    std::int32_t disclosureState = 0;
    bool showsColumns = false;
    std::int32_t keywordTypeIndex = 0;
    std::int32_t signatureIndex = 0;
    std::int32_t keyTypeIndex = 0;
};

class FileBrowser;
// The shared browser, or null before the first sharedFileBrowser and after the application ended.
extern FileBrowser* gSharedFileBrowser;

class FileBrowser : public foundation::Object, public SearchBrowser {
public:
    static constexpr const char* kComputerTab = "Computer";
    static constexpr const char* kFavoritesTab = "Favorites";
    static constexpr const char* kSearchTab = "Search";
    // The frame name of the window.
    static constexpr const char* kFrameName = "FileBrowser";

    using ViewFactory = std::function<std::unique_ptr<FileBrowserView>(FileBrowser&)>;

    // The shared browser; the first call makes it, names it in gSharedFileBrowser and then sets
    // it up, so that its set-up already sees itself as the shared browser.
    static FileBrowser* sharedFileBrowser();
    // A new browser, set up; the caller owns it (the host's browser of one document).
    static foundation::Ref<FileBrowser> makeFileBrowser();
    // What makes the window: the widgets unless a test installs its own.
    static void setViewFactory(ViewFactory factory);

    ~FileBrowser() override;

    FileBrowserView* view() const { return m_view.get(); }
    // Shows the window and makes it key.
    void showWindow();
    DirectoryController* directoryController() const { return m_directoryController.get(); }
    SearchController* searchController() const { return m_searchController.get(); }

    // The Configuration of every preview (not owned); the host sets it before previews are used.
    void setConfiguration(Configuration* configuration) { m_configuration = configuration; }
    Configuration* configuration() const { return m_configuration; }
    // The browser that follows the selection: the shared one in the global arrangement, else the
    // browser of the current document.
    bool isMainFileBrowser() const;
    bool isSharedFileBrowser() const override { return this == gSharedFileBrowser; }
    SearchController* sharedBrowserSearchController() const override;
    // The host's current document; none when none is open.
    SearchHostDocument* currentDocument() const override;

    // Tabs.
    std::string selectedTabIdentifier() const;
    bool computerTabSelected() const { return selectedTabIdentifier() == kComputerTab; }
    bool favoritesTabSelected() const { return selectedTabIdentifier() == kFavoritesTab; }
    bool searchTabSelected() const override { return selectedTabIdentifier() == kSearchTab; }
    void syncTabView(const std::string& identifier);
    void selectFileWithPath(const std::string& path);
    void refresh();
    bool allowsMultipleSelection() const override { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsDraggingDirectories() const { return m_allowsDraggingDirectories; }
    void setAllowsDraggingDirectories(bool allows) { m_allowsDraggingDirectories = allows; }
    void setUseAcceleratedDrawingForResults(bool accelerated);
    FBState getFBState() const;
    void setFBState(const FBState& state);
    void configureWindowForScreen();
    // Where the window goes when no frame was saved: the first screen's left edge, its full height.
    static foundation::Rect placementInVisibleFrame(const foundation::Rect& visible, float width);

    // Menu actions, forwarded to the controller of the selected tab. openInEditor also stops the preview.
    void addFavorite(foundation::Object* sender) override;
    void removeFavorite(foundation::Object* sender) override;
    void revealInFileViewer(foundation::Object* sender) override;
    void openInEditor(foundation::Object* sender) override;
    void replaceSelectedLoops(foundation::Object* sender) override;

    // Window and tab delegate.
    void windowWillClose();
    foundation::UndoManager* windowWillReturnUndoManager() const;
    void tabViewDidSelectTabViewItem();
    // The application is ending: the shared browser lets go of itself.
    void applicationWillTerminate();

    // Favourites: the paths as stored, and the nodes made of them, shared by every browser.
    const std::vector<foundation::Ref<FileNode>>& favorites() const;
    const std::vector<std::string>& favoritePaths() const;
    void loadFavorites();
    void updateFavoritesPref();
    void addFavoriteWithPath(const std::string& path) override;
    // Removes every favourite of the path; stored and announced also when there is none.
    void removeFavoriteWithPath(const std::string& path) override;
    void addFavoritesFromArray(const std::vector<std::string>& paths);
    void addFavoriteWithNode(FileNode* node);
    void removeFavoriteWithNode(FileNode* node);
    bool favoritesContainsPath(const std::string& path) const override;
    bool favoritesContainsNode(const FileNode* node) const;
    std::uint32_t favoritesContainsPathsFromArray(const std::vector<std::string>& paths) const;
    bool favoritesContainsAllPathsFromArray(const std::vector<std::string>& paths) const;
    // Compares the display names of two paths without regard to case: <0, 0 or >0.
    static int fileNameAlphabeticSort(const std::string& first, const std::string& second, void* context);

    // The information pane.
    // The hint tooltips by hint index 0 to 7, localized; the images are FileHintImages'.
    static std::vector<std::string> hintTooltips();
    // "none" for 0, otherwise the name of the note's pitch class ("C", "C#", ...).
    static std::string calculateKeyFromMidiRootNote(std::uint32_t note);
    // Loads the node (the new preview node) for preview and shows it; NO when it cannot be loaded.
    bool setFileInfoTextForNode(FileNode* node);
    void setFileInfoTextForNoFile(const std::optional<std::string>& path) override;
    void disclosureBtnClicked();
    void resizeHolderViewsForNewFileInfoHeight(float height);
    // The type text of a movie file at the path.
    static std::string movieTypeText(const std::string& path);

    // The preview.
    FileNode* previewNode() const { return m_previewNode.get(); }
    void setPreviewNode(FileNode* node);
    std::optional<std::string> previewFilePath() const;
    void previewFile(FileNode* node);
    // The node of the path, previewed (none when nothing is there).
    void previewFileAtPath(const std::string& path) override;
    void setPreviewNodeToNone() override { setPreviewNode(nullptr); }
    void setPreviewForVisibleSelection();
    void startPreviewButtonClicked();
    void startPreview();
    void stopPreview() override;
    // The movie view played its movie to the end: the transport is ready again.
    void moviePlayedToItsEnd();
    void togglePreviewStopStart();
    bool previewEnabled() const override;
    bool shouldPreview() const override { return m_shouldPreview; }
    void setShouldPreview(bool shouldPreview) override
    {
        MAIN_THREAD;
        m_shouldPreview = shouldPreview;
    }
    bool singleClickPreview() const { return m_singleClickPreview; }
    void setPreviewGain();
    void togglePreviewMute();
    float previewGain() const;
    float movieVolumeForLinearGain(float position) const;
    void enablePreviewButtons();
    void disablePreviewButtons();
    void clearMovieView();
    float minLinearGain() const { return m_minLinearGain; }
    float maxLinearGain() const { return m_maxLinearGain; }

private:
    // The favourites of the shared browser and of every browser made beside it.
    struct Favorites {
        std::vector<foundation::Ref<FileNode>> nodes;
        std::vector<std::string> paths;
    };

    FileBrowser();
    // Makes the window and the tabs' controllers, then sets the browser up.
    void loadLayout();
    void awakeFromNib();
    void tearDown();
    void observeNotifications();
    void setUpGain();
    void showGainText(float gain);
    std::size_t openDocumentCount() const;
    // The browser the host's current document answers, or null.
    const foundation::Object* currentDocumentBrowser() const;
    void clearMiddlemanPreview();
    void showEmptyTexts(const std::optional<std::string>& path);
    // The controller whose menu actions the selected tab takes: 0 directory, 1 search, -1 none;
    // raises the internal-consistency failure for a tab of some other identifier.
    int tabController() const;
    void forwardMenuAction(void (*directory)(DirectoryController&, foundation::Object*),
        void (*search)(SearchController&, foundation::Object*), foundation::Object* sender);
    bool fillPaneForAudioFile(FileNode& node);
    bool fillPaneForMovieFile(FileNode& node);
    // The node of the search's selected result; none without one.
    foundation::Ref<FileNode> searchSelection() const;

    std::unique_ptr<FileBrowserView> m_view;
    foundation::Ref<FileNode> m_previewNode;
    std::shared_ptr<Favorites> m_favorites;
    Configuration* m_configuration = nullptr;
    bool m_singleClickPreview = true;
    bool m_shouldPreview = true;
    bool m_allowsMultipleSelection = false;
    bool m_allowsDraggingDirectories = false;
    float m_minLinearGain = 0.0f;
    float m_maxLinearGain = 1.0f;
    foundation::Ref<DirectoryController> m_directoryController;
    foundation::Ref<SearchController> m_searchController;
    std::vector<foundation::ObserverToken> m_observers;
    bool m_isSetUp = false;
};

// The browser's window (FileBrowserWindow); defined with the widgets.
std::unique_ptr<FileBrowserView> makeFileBrowserWindow(FileBrowser& browser);
