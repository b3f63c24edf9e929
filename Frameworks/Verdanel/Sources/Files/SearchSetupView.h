#pragma once
// What the search set-up sheet shows, as its presenter (SearchSetup) drives it: the sheet's
// buttons, status line, table and spinner. The sheet implements it with widgets; tests with a
// record of what was shown.
#include <string>
#include <vector>

class QWidget;

class SearchSetupView {
public:
    enum Button { kAddDirectory, kDeleteDirectoryIndex, kIndexDirectoryNow, kStopIndexing, kDone };

    virtual ~SearchSetupView() = default;

    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void reloadTable() = 0;
    // Selected rows in the order the table reports them; the last selected row, -1 for none.
    virtual std::vector<int> selectedRows() const = 0;
    virtual int selectedRow() const = 0;
    virtual void selectRow(int row, bool extendSelection) = 0;
    // The spinner in its place in the sheet, or taken out of it; turning or standing still.
    virtual void setSpinnerShown(bool shown) = 0;
    virtual void setSpinnerAnimating(bool animating) = 0;
    // The sheet's window, for the panels and alerts it shows; null when there is none.
    virtual QWidget* sheetWindow() const = 0;
    // Ends the sheet; the presenter hears of it through sheetDidEnd.
    virtual void endSheet() = 0;
};
