#pragma once
// What a search controller asks of the loop browser whose Search tab it serves, and through it of
// the host: the tab shown and the browser arrangement, the preview of a chosen result, the
// favourites, and the host's current document. Files travel as paths; the browser makes its nodes
// of them. The names follow the browser's own operations, so that the browser answers them as
// they are. Main thread only.
#include <optional>
#include <string>

#include "Foundation/Object.h"

class SearchController;
class SearchHostDocument;

class SearchBrowser {
public:
    virtual ~SearchBrowser() = default;

    virtual bool searchTabSelected() const = 0;
    // Whether this is the shared browser, and the shared browser's search controller (null when
    // there is none yet).
    virtual bool isSharedFileBrowser() const = 0;
    virtual SearchController* sharedBrowserSearchController() const = 0;
    virtual bool allowsMultipleSelection() const = 0;

    // Shows the file and, when the browser lets it, plays it.
    virtual void previewFileAtPath(const std::string& path) = 0;
    virtual void stopPreview() = 0;
    // No file is previewed; the pane shows none (with the path when there is one).
    virtual void setPreviewNodeToNone() = 0;
    virtual void setFileInfoTextForNoFile(const std::optional<std::string>& path) = 0;
    // While a preview plays.
    virtual bool previewEnabled() const = 0;
    virtual bool shouldPreview() const = 0;
    virtual void setShouldPreview(bool shouldPreview) = 0;

    virtual bool favoritesContainsPath(const std::string& path) const = 0;
    virtual void addFavoriteWithPath(const std::string& path) = 0;
    virtual void removeFavoriteWithPath(const std::string& path) = 0;

    // The menu actions of the results' context menu go to the browser, which passes them to the
    // controller of the tab shown.
    virtual void addFavorite(foundation::Object* sender) = 0;
    virtual void removeFavorite(foundation::Object* sender) = 0;
    virtual void replaceSelectedLoops(foundation::Object* sender) = 0;
    virtual void openInEditor(foundation::Object* sender) = 0;
    virtual void revealInFileViewer(foundation::Object* sender) = 0;

    // The host's current document; null when none is open.
    virtual SearchHostDocument* currentDocument() const = 0;
};
