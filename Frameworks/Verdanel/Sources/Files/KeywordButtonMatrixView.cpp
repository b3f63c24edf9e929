/*
 * Draws the matrix's cells through the widget style and turns mouse, keyboard and menu input into
 * changes of the matrix. A press only remembers its cell and modifier flags; the release, or a
 * key, goes through click(), which updates the matrix and then calls the click handler. Painting,
 * hit testing and menu placement share cellRect(), so what is seen and what is hit agree. Redraws
 * asked for by the matrix arrive through the display handler set in the constructor.
 */
#include "Verdanel/Files/KeywordButtonMatrixView.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

#include "UI/Events/Event.h"
#include "Verdanel/Files/CustomKeywordMenu.h"

KeywordButtonMatrixView::KeywordButtonMatrixView(KeywordButtonMatrix& matrix, QWidget* parent)
    : QWidget(parent)
    , m_matrix(&matrix)
    , m_menu(new QMenu(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_matrix->setDisplayHandler([this] { update(); });
    // One connection serves the submenus too, since a menu also reports the actions triggered in
    // its submenus. The tag read here is the data setCustomKeywordMenu() put on the action.
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
        if (m_menuChosen)
            m_menuChosen(action->data().toInt());
    });
}

// The matrix is reference counted and can outlive the view, so the handler that captured this view
// must not stay in it.
KeywordButtonMatrixView::~KeywordButtonMatrixView() { m_matrix->setDisplayHandler({}); }

void KeywordButtonMatrixView::setCustomKeywordMenu(const CustomKeywordMenu& menu)
{
    m_menu->clear();
    for (const CustomKeywordMenu::Group& group : menu.groups) {
        QMenu* submenu = m_menu->addMenu(QString::fromStdString(group.title));
        for (const CustomKeywordMenu::Item& item : group.items)
            submenu->addAction(QString::fromStdString(item.title))->setData(item.tag);
    }
}

int KeywordButtonMatrixView::cellHeight() const { return fontMetrics().height() + 12; }

QSize KeywordButtonMatrixView::sizeHint() const
{
    const int rows = m_matrix->numberOfRows();
    // Counts a spacing after the last column as well, so 5 columns ask for 5 * 100 = 500.
    return QSize(m_matrix->numberOfColumns() * (96 + kSpacing), rows * (cellHeight() + kSpacing));
}

QSize KeywordButtonMatrixView::minimumSizeHint() const
{
    const int rows = m_matrix->numberOfRows();
    return QSize(m_matrix->numberOfColumns() * (48 + kSpacing), rows * (cellHeight() + kSpacing));
}

QRect KeywordButtonMatrixView::cellRect(int index) const
{
    const int columns = std::max(m_matrix->numberOfColumns(), 1);
    // The null rectangle contains no point, so an index outside the grid is never hit.
    if (index < 0 || index >= m_matrix->numberOfCells())
        return QRect();
    // Whole pixels, with the remainder left at the right: 500 wide with 5 columns gives (500 - 16)
    // / 5 = 96.
    const int width = (this->width() - kSpacing * (columns - 1)) / columns;
    const int row = index / columns, column = index % columns;
    return QRect(column * (width + kSpacing), row * (cellHeight() + kSpacing), width, cellHeight());
}

// The gaps between buttons belong to no cell and give -1, which cellAtIndex() turns into null for
// the callers.
int KeywordButtonMatrixView::cellAtPoint(QPoint point) const
{
    for (int i = 0; i < m_matrix->numberOfCells(); ++i)
        if (cellRect(i).contains(point))
            return i;
    return -1;
}

void KeywordButtonMatrixView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The matrix cannot measure the view itself; without this it would keep its initial width of
    // 96.
    m_matrix->setCellWidth(float(cellRect(0).width()));
}

void KeywordButtonMatrixView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < m_matrix->numberOfCells(); ++i) {
        CustomKeywordButtonCell& cell = *m_matrix->cellAtIndex(i);
        // Has to come before the title is read for the option below.
        cell.fitTitleForDrawing();
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = cellRect(i);
        option.text = QString::fromStdString(cell.title());
        // initFrom() describes the whole widget. Left in, its focus and hover states would show on
        // all the buttons at once, so they are cleared and the state is built again per cell.
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
        if (cell.isEnabled() && isEnabled())
            option.state |= QStyle::State_Enabled;
        else
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        // A button held down looks sunken before its state changes; the highlight colours below
        // wait until it is really on.
        option.state |= cell.isOn() || i == m_pressedCell ? (QStyle::State_On | QStyle::State_Sunken)
                                                          : (QStyle::State_Off | QStyle::State_Raised);
        if (hasFocus() && i == m_focusedCell)
            option.state |= QStyle::State_HasFocus;
        if (cell.isOn()) {
            // A button that is on shows in the selection's colours, plainly told from the others.
            option.palette.setColor(QPalette::Button, palette().color(QPalette::Highlight));
            option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        }
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
}

void KeywordButtonMatrixView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = cellAtPoint(event->position().toPoint());
    const CustomKeywordButtonCell* cell = m_matrix->cellAtIndex(index);
    // A press on a gap or a disabled button leaves m_pressedCell at -1, so its release does
    // nothing.
    if (!cell || !cell->isEnabled())
        return;
    m_pressedCell = index;
    m_focusedCell = index;
    // Kept for the click, which reports the modifier keys of the press even if they are let go
    // before the release.
    m_pressFlags = ui::Event::modifierFlags(*event);
    update();
}

void KeywordButtonMatrixView::mouseReleaseEvent(QMouseEvent* event)
{
    // Forgotten before the checks, so a release away from the button ends the press without a
    // click.
    const int pressed = std::exchange(m_pressedCell, -1);
    update();
    if (event->button() != Qt::LeftButton || pressed < 0 || cellAtPoint(event->position().toPoint()) != pressed)
        return;
    click(pressed, m_pressFlags);
}

void KeywordButtonMatrixView::click(int index, std::uint32_t flags)
{
    CustomKeywordButtonCell* cell = m_matrix->cellAtIndex(index);
    // Checked again here because the keyboard reaches click() without the test in
    // mousePressEvent(), and the focused cell may be disabled.
    if (!cell || !cell->isEnabled())
        return;
    // The cell and the matrix are brought up to date before the handler runs, since it gets no
    // arguments and has to read them from the matrix.
    cell->setOn(!cell->isOn());
    m_matrix->setSelectedCell(cell);
    m_matrix->setMouseDownFlags(flags);
    update();
    if (m_clicked)
        m_clicked();
}

void KeywordButtonMatrixView::keyPressEvent(QKeyEvent* event)
{
    const int columns = std::max(m_matrix->numberOfColumns(), 1);
    const int count = m_matrix->numberOfCells();
    // Moves run through the index, not the row: with 5 columns, Left from cell 5 goes to cell 4,
    // the end of the row above. Up from cell 3 gives -2, which the range check below drops.
    int target = m_focusedCell;
    switch (event->key()) {
    case Qt::Key_Left:
        target -= 1;
        break;
    case Qt::Key_Right:
        target += 1;
        break;
    case Qt::Key_Up:
        target -= columns;
        break;
    case Qt::Key_Down:
        target += columns;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click(m_focusedCell, ui::Event::modifierFlags(*event));
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (target >= 0 && target < count) {
        m_focusedCell = target;
        update();
    }
}

void KeywordButtonMatrixView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool byKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // The menu key means the focused button, wherever the pointer is.
    const int index = byKeyboard ? m_focusedCell : cellAtPoint(event->pos());
    CustomKeywordButtonCell* cell = m_matrix->cellAtIndex(index);
    // Accepted even when no menu opens, so that the request does not travel on to the parent
    // widget.
    event->accept();
    // Buttons without a keyword offer the menu too: it is how they get one.
    if (!cell || !cell->menuForEvent() || m_menu->isEmpty())
        return;
    // The menu handler is given a tag alone; focusedCell() is what tells which button the menu was
    // opened on.
    m_focusedCell = index;
    const QPoint at = byKeyboard ? cellRect(index).center() : event->pos();
    m_menu->popup(mapToGlobal(at));
}

bool KeywordButtonMatrixView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const CustomKeywordButtonCell* cell = m_matrix->cellAtIndex(cellAtPoint(help->pos()));
        const std::string text = cell ? m_matrix->toolTipForCell(cell) : std::string();
        // Hiding is needed as well: the tip of a neighbouring button may still be showing.
        if (text.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(
                help->globalPos(), QString::fromStdString(text), this, cellRect(cellAtPoint(help->pos())));
        return true;
    }
    return QWidget::event(event);
}
