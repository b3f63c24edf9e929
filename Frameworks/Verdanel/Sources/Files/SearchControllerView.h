#pragma once
// What the search tab shows, as its presenter (SearchController) drives it: the keyword, matched
// keyword and result tables, the three pop-ups, the name field, the page and set-up buttons, the
// favourite button, the key check box, the range text, and the switch between the keyword columns
// and the keyword buttons. The search view implements it with widgets; tests with a record of
// what was shown. Every user action reaches the presenter through perform(), which is where what
// it throws is reported.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class SearchSetup;
struct CustomKeywordMenu;

class SearchControllerView {
public:
    enum Table { kKeywordsTable, kMatchesTable, kResultsTable };
    enum PopUp { kKeyTypePopUp, kSignaturePopUp, kKeywordTypesPopUp };
    enum Control { kPreviousResultsButton, kNextResultsButton, kSetupButton, kFavoriteButton };
    // Tabs of the keyword area, and the tags of the switch between them.
    enum KeywordView { kColumnView = 0, kButtonView = 1 };

    virtual ~SearchControllerView() = default;

    // Tables. Reloading asks the row count again and keeps the selected rows that remain; a
    // change of the selection (by the user or by the calls below) reaches the presenter's
    // tableViewSelectionDidChange.
    virtual void reloadTable(Table table) = 0;
    virtual void deselectAllRows(Table table) = 0;
    virtual void selectRow(Table table, int row, bool extendSelection) = 0;
    virtual std::vector<int> selectedRows(Table table) const = 0;
    // -1 without a selection.
    virtual int selectedRow(Table table) const = 0;
    virtual void scrollRowToVisible(Table table, int row) = 0;
    virtual void setTableNeedsDisplay(Table table) = 0;
    virtual void setAllowsMultipleSelection(Table table, bool allows) = 0;
    virtual float columnWidth(Table table, const std::string& identifier) const = 0;
    // The results table shows its order by this column.
    virtual void highlightSortColumn(const std::string& identifier, bool ascending) = 0;

    // Pop-ups: the tag and the place of the selected item; selecting sends no action.
    virtual int selectedTag(PopUp popUp) const = 0;
    virtual int selectedIndex(PopUp popUp) const = 0;
    virtual void selectIndex(PopUp popUp, int index) = 0;

    virtual std::string nameFilterText() const = 0;
    virtual void setNameFilterText(const std::string& text) = 0;
    virtual bool isControlEnabled(Control control) const = 0;
    virtual void setControlEnabled(Control control, bool enabled) = 0;
    virtual void setFavoriteButtonTitle(const std::string& title) = 0;
    virtual bool constrainKeyState() const = 0;
    virtual void setConstrainKeyState(bool on) = 0;
    virtual void setRangeText(const std::string& text) = 0;
    // What the user should know of the loop index (it was made anew, cannot be changed or
    // opened) and can do about it; empty for nothing.
    virtual void setIndexNotice(const std::string& text) { (void)text; }

    virtual KeywordView selectedKeywordView() const = 0;
    virtual void selectKeywordView(KeywordView view) = 0;
    virtual int selectedColumnsOrButtonsTag() const = 0;
    virtual void selectColumnsOrButtonsTag(int tag) = 0;
    // The keyboard loop of the three tables: keywords, matches, results and back in the column
    // view; none in the button view.
    virtual void setTabNavigationOrder(bool columnView) = 0;
    // The menu of the keyword buttons while the Custom type is shown.
    virtual void setCustomKeywordMenu(const CustomKeywordMenu& menu) = 0;

    // Opens the set-up sheet over the window.
    virtual void beginSetupSheet(SearchSetup& setup) = 0;
    // The text shortened to the width in the view's font (style 2: in the middle, 3: at the end).
    virtual std::string truncateToWidth(const std::string& text, float width, int style) const = 0;
    // Runs a user's action; what it throws is reported (an alert naming the file and the reason).
    virtual void perform(std::string_view action, const std::function<void()>& body) = 0;
};
