#pragma once
// The browser's texts: the library's localized text of a key, and a path as the file information
// shows locations. Localized formats are filled by LocalizedFormat.
#include <string>

class BrowserText {
public:
    // The localized text of the library for the key. Keys that name a format rather than being
    // English text ("%f_seconds", "MovieFrameRate") have an English text of their own.
    static std::string localized(const std::string& key);
    // A path as the names of its components joined by ":"; the root alone is "/".
    static std::string displayLocation(const std::string& path);

    // The items of the file tables' contextual menus: the browser's action and the item's title key.
    struct FileMenuItem {
        const char* action;
        const char* title;
    };
    static constexpr FileMenuItem kFileMenuItems[] = {
        { "addFavorite:", "Add to Favorites" },
        { "removeFavorite:", "Remove from Favorites" },
        { "replaceSelectedLoops:", "Replace Selected Loops" },
        { "openInEditor:", "Open in Loop Utility" },
        { "revealInFileViewer:", "Show in File Manager" },
    };
};
