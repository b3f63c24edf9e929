#pragma once
// The search set-up sheet: a table of the indexed folders (a check box, the folder, its number
// of files, its state), the add, delete, index-now and index-all buttons, a spinner and status
// line, and the stop and done buttons. A thin view: SearchSetup holds every rule.
#include <QDialog>
#include <memory>

#include "Verdanel/Files/SearchSetupView.h"

class QLabel;
class QPushButton;
class SearchSetup;

namespace ui {
class SpinningProgressIndicator;
class TableView;
} // namespace ui

class SearchSetupSheet : public QDialog, public SearchSetupView {
public:
    SearchSetupSheet(SearchSetup& presenter, QWidget* parent = nullptr);
    ~SearchSetupSheet() override;

    // Opens the sheet over the window, modal for that window alone.
    void beginSheet(QWidget* window);

    void setButtonEnabled(Button button, bool enabled) override;
    void setStatusText(const std::string& text) override;
    void reloadTable() override;
    std::vector<int> selectedRows() const override;
    int selectedRow() const override;
    void selectRow(int row, bool extendSelection) override;
    void setSpinnerShown(bool shown) override;
    void setSpinnerAnimating(bool animating) override;
    QWidget* sheetWindow() const override;
    void endSheet() override;

    // For tests and the window program.
    ui::TableView& table() const { return *m_table; }
    QPushButton& button(Button button) const;
    QPushButton& indexAllButton() const { return *m_indexAll; }
    QLabel& statusLine() const { return *m_status; }
    ui::SpinningProgressIndicator& spinner() const { return *m_spinner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Table;
    // Runs a user's action at the action boundary, so what it throws is shown as an alert on the sheet.
    void perform(const std::function<void()>& action);

    SearchSetup& m_presenter;
    std::unique_ptr<Table> m_source;
    ui::TableView* m_table;
    QPushButton* m_buttons[5] {};
    QPushButton* m_indexAll;
    QLabel* m_status;
    QWidget* m_spinnerPlace;
    ui::SpinningProgressIndicator* m_spinner;
};
