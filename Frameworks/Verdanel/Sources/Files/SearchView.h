#pragma once
// The search tab of the loop browser: the key-type and time-signature pop-ups, the check box that
// keeps results close to the song's key and the name field on top; the switch between keyword
// columns and keyword buttons, the keyword-type pop-up and the set-up button; the keyword list
// beside the matched keywords, or the grid of keyword buttons; the results table; and under it
// the range of the page shown, the page buttons and the favourite button. A thin view over its
// SearchController: every rule is the controller's, every action goes to it through perform().
#include <memory>

#include <QImage>
#include <QWidget>

#include "Foundation/Ref.h"
#include "Verdanel/Files/SearchControllerView.h"

class ImageAndTextCell;
class KeywordButtonMatrixView;
class NSDrvMatrix;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class SearchController;
class SearchQueryTableView;
class SearchSetupSheet;
class SearchTableView;

class SearchView : public QWidget, public SearchControllerView {
public:
    // Builds the widgets and becomes the controller's view, keeping the controller (made with
    // foundation::make) while the view lives; the controller's awakeFromNib follows.
    explicit SearchView(SearchController& controller, QWidget* parent = nullptr);
    ~SearchView() override;

    SearchController& controller() const { return m_controller; }

    // SearchControllerView.
    void reloadTable(Table table) override;
    void deselectAllRows(Table table) override;
    void selectRow(Table table, int row, bool extendSelection) override;
    std::vector<int> selectedRows(Table table) const override;
    int selectedRow(Table table) const override;
    void scrollRowToVisible(Table table, int row) override;
    void setTableNeedsDisplay(Table table) override;
    void setAllowsMultipleSelection(Table table, bool allows) override;
    float columnWidth(Table table, const std::string& identifier) const override;
    void highlightSortColumn(const std::string& identifier, bool ascending) override;
    int selectedTag(PopUp popUp) const override;
    int selectedIndex(PopUp popUp) const override;
    void selectIndex(PopUp popUp, int index) override;
    std::string nameFilterText() const override;
    void setNameFilterText(const std::string& text) override;
    bool isControlEnabled(Control control) const override;
    void setControlEnabled(Control control, bool enabled) override;
    void setFavoriteButtonTitle(const std::string& title) override;
    bool constrainKeyState() const override;
    void setConstrainKeyState(bool on) override;
    void setRangeText(const std::string& text) override;
    void setIndexNotice(const std::string& text) override;
    QLabel& indexNotice() const { return *m_indexNotice; }
    KeywordView selectedKeywordView() const override;
    void selectKeywordView(KeywordView view) override;
    int selectedColumnsOrButtonsTag() const override;
    void selectColumnsOrButtonsTag(int tag) override;
    void setTabNavigationOrder(bool columnView) override;
    void setCustomKeywordMenu(const CustomKeywordMenu& menu) override;
    void beginSetupSheet(SearchSetup& setup) override;
    std::string truncateToWidth(const std::string& text, float width, int style) const override;
    void perform(std::string_view action, const std::function<void()>& body) override;

    // The parts, for the browser that lays the tab out and for tests.
    SearchQueryTableView& keywordsTable() const { return *m_keywords; }
    SearchQueryTableView& matchesTable() const { return *m_organizedMatches; }
    SearchTableView& searchTable() const { return *m_searchResult; }
    KeywordButtonMatrixView& keywordMatrixView() const { return *m_keywordMatrix; }
    QComboBox& popUp(PopUp popUp) const;
    QLineEdit& nameFilter() const { return *m_nameFilter; }
    QCheckBox& constrainKeyButton() const { return *m_constrainKey; }
    QPushButton& button(Control control) const;
    QLabel& rangeText() const { return *m_rangeText; }
    NSDrvMatrix& columnsOrButtonsMatrix() const { return *m_columnsOrButtons; }
    QStackedWidget& columnButtonTabView() const { return *m_columnButtonTabView; }
    QMenu& contextualMenu() const { return *m_contextualMenu; }
    // The strip under the results (range, page and favourite buttons), which a browser may place.
    QWidget& searchExtras() const { return *m_searchExtras; }
    SearchSetupSheet& setupSheet() const { return *m_setupSheet; }
    // The name cells' image.
    const QImage& searchResultsImage() const { return m_searchResultsImage; }

private:
    class Tables;
    SearchQueryTableView* table(Table table) const;
    void buildTop();
    void buildKeywordArea();
    void buildResults();
    void buildExtras();
    void showContextMenu(QMenu* menu);

    SearchController& m_controller;
    std::unique_ptr<Tables> m_tables;
    QComboBox* m_keyType = nullptr;
    QComboBox* m_signature = nullptr;
    QComboBox* m_keywordTypes = nullptr;
    QCheckBox* m_constrainKey = nullptr;
    QLineEdit* m_nameFilter = nullptr;
    NSDrvMatrix* m_columnsOrButtons = nullptr;
    QStackedWidget* m_columnButtonTabView = nullptr;
    SearchQueryTableView* m_keywords = nullptr;
    SearchQueryTableView* m_organizedMatches = nullptr;
    KeywordButtonMatrixView* m_keywordMatrix = nullptr;
    SearchTableView* m_searchResult = nullptr;
    QWidget* m_searchExtras = nullptr;
    QLabel* m_rangeText = nullptr;
    QLabel* m_indexNotice = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_setup = nullptr;
    QPushButton* m_favorite = nullptr;
    QMenu* m_contextualMenu = nullptr;
    SearchSetupSheet* m_setupSheet = nullptr;
    QImage m_searchResultsImage;
    foundation::Ref<ImageAndTextCell> m_resultCell;
};
