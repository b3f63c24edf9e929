#pragma once
// What the browser's tables of files (the directory tabs and the search results) hand their
// widgets: an item of a row's contextual menu, and the files a drag of rows carries.
#include <string>
#include <vector>

// The browser's action the item sends, its title (empty: as the menu has it) and whether it can
// be chosen.
struct FileContextMenuItem {
    std::string action;
    std::string title;
    bool enabled = false;
};

// The pasteboard type (FilePathPboardType with one path, FilePathsPboardType with a list) and the
// paths it carries.
struct DraggedFileList {
    std::string type;
    std::vector<std::string> paths;
};
