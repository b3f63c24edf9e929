#pragma once
// What a search controller without a view sees: every control as at its start (no rows chosen, the
// 4/4 time signature, an empty name, every button enabled), and nothing shown. A view that shows
// only a part of the tab (a benchmark's, say) overrides what it shows.
#include "Verdanel/Files/SearchControllerView.h"

class NoSearchView : public SearchControllerView {
public:
    void reloadTable(Table) override { }
    void deselectAllRows(Table) override { }
    void selectRow(Table, int, bool) override { }
    std::vector<int> selectedRows(Table) const override { return {}; }
    int selectedRow(Table) const override { return -1; }
    void scrollRowToVisible(Table, int) override { }
    void setTableNeedsDisplay(Table) override { }
    void setAllowsMultipleSelection(Table, bool) override { }
    float columnWidth(Table, const std::string&) const override { return 1.0e6f; }
    void highlightSortColumn(const std::string&, bool) override { }
    int selectedTag(PopUp popUp) const override { return popUp == kSignaturePopUp ? 4 : 0; }
    int selectedIndex(PopUp) const override { return 0; }
    void selectIndex(PopUp, int) override { }
    std::string nameFilterText() const override { return {}; }
    void setNameFilterText(const std::string&) override { }
    bool isControlEnabled(Control) const override { return true; }
    void setControlEnabled(Control, bool) override { }
    void setFavoriteButtonTitle(const std::string&) override { }
    bool constrainKeyState() const override { return false; }
    void setConstrainKeyState(bool) override { }
    void setRangeText(const std::string&) override { }
    KeywordView selectedKeywordView() const override { return kColumnView; }
    void selectKeywordView(KeywordView) override { }
    int selectedColumnsOrButtonsTag() const override { return 0; }
    void selectColumnsOrButtonsTag(int) override { }
    void setTabNavigationOrder(bool) override { }
    void setCustomKeywordMenu(const CustomKeywordMenu&) override { }
    void beginSetupSheet(SearchSetup&) override { }
    std::string truncateToWidth(const std::string& text, float, int) const override { return text; }
    void perform(std::string_view, const std::function<void()>& body) override { body(); }
};
