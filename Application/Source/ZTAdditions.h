#pragma once
// Small operations the window adds to menus, button groups and its lists: menu items from a
// list of titles, one switch for all buttons of a group, and the orders of the file list and
// of transients.
#include <functional>
#include <string>
#include <variant>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QMenu;

class ZTAdditions {
public:
    // A title, or a list of titles numbered within itself.
    struct TitleItem {
        std::variant<std::string, std::vector<TitleItem>> value;
    };
    using Trigger = std::function<void(QAction* item)>;
    using AddItem = std::function<void(const std::string& title, int tag)>;

    // A title at position i becomes an item tagged i + 1; a list of one title an item tagged i;
    // a longer list adds its own items by the same rule. Titles are localized; each item calls
    // trigger when chosen.
    static void addItemsWithTitles(const std::vector<TitleItem>& titles, const AddItem& add);
    static void addItemsWithTitles(QMenu& menu, const std::vector<TitleItem>& titles, const Trigger& trigger);
    // The same rule for a pop-up button: item data is the tag.
    static void addItemsWithTitles(QComboBox& button, const std::vector<TitleItem>& titles);
    static void setEnabled(QButtonGroup& matrix, bool flag);
    // Case-insensitive by name, then by path so that equal names keep one order.
    static bool compareFileDict(const std::string& nameA, const std::string& nameB);
};
