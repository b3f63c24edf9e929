#pragma once
// A table of the search tab: typing selects a row by its text (TypeAheadTable), and the keyboard
// moves between the tab's tables: Tab and Right Arrow to the view after it in the tab's order,
// Shift-Tab and Left Arrow to the one before. Without a view after it, the window's own order
// serves. A click acts at once, in a window that is not active too, and gives the table the keyboard.
#include <QPointer>

#include "Verdanel/TypeAheadTable.h"

class SearchQueryTableView : public TypeAheadTable {
public:
    explicit SearchQueryTableView(QWidget* parent = nullptr);

    // The view the keyboard moves to next; none clears the link (and the way back to this one).
    void setNextKeyView(SearchQueryTableView* view);
    SearchQueryTableView* nextKeyView() const { return m_nextKeyView; }
    SearchQueryTableView* previousKeyView() const { return m_previousKeyView; }
    void selectKeyViewFollowingView();
    void selectKeyViewPrecedingView();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<SearchQueryTableView> m_nextKeyView;
    QPointer<SearchQueryTableView> m_previousKeyView;
};
