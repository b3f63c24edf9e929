/*
 * Links tables into a two-way chain and moves keyboard focus along it. Tab, Shift-Tab and the
 * plain arrow keys all end in the same two selection methods. Those fall back to Qt's own focus
 * order when the linked table is gone, hidden or disabled.
 */
#include "Verdanel/Files/SearchQueryTableView.h"

#include <QKeyEvent>

SearchQueryTableView::SearchQueryTableView(QWidget* parent)
    : TypeAheadTable(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    awakeFromNib();
}

void SearchQueryTableView::setNextKeyView(SearchQueryTableView* view)
{
    // The old neighbour's back link is cleared only while it still points here, because another
    // table may have claimed that neighbour since.
    if (m_nextKeyView && m_nextKeyView->m_previousKeyView == this)
        m_nextKeyView->m_previousKeyView = nullptr;
    m_nextKeyView = view;
    if (view)
        view->m_previousKeyView = this;
}

void SearchQueryTableView::selectKeyViewFollowingView()
{
    // The fallback names the base class explicitly: a virtual call would land in this class's
    // focusNextPrevChild and come straight back here without end.
    if (m_nextKeyView && m_nextKeyView->isVisible() && m_nextKeyView->isEnabled())
        m_nextKeyView->setFocus(Qt::TabFocusReason);
    else
        TypeAheadTable::focusNextPrevChild(true);
}

void SearchQueryTableView::selectKeyViewPrecedingView()
{
    if (m_previousKeyView && m_previousKeyView->isVisible() && m_previousKeyView->isEnabled())
        m_previousKeyView->setFocus(Qt::BacktabFocusReason);
    else
        TypeAheadTable::focusNextPrevChild(false);
}

bool SearchQueryTableView::focusNextPrevChild(bool next)
{
    if (next)
        selectKeyViewFollowingView();
    else
        selectKeyViewPrecedingView();
    return true;
}

void SearchQueryTableView::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && event->key() == Qt::Key_Right) {
        selectKeyViewFollowingView();
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Left) {
        selectKeyViewPrecedingView();
        event->accept();
        return;
    }
    TypeAheadTable::keyPressEvent(event);
}
