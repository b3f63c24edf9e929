/*
 * Holds the items of a pop-up grid, draws the selected one and tracks a press until an item is
 * chosen or the window closes. Changes to the items only set m_needsUpdating; the next press
 * rebuilds the grid. trackMouse opens the window, installs the event tap and returns at once. From
 * then on tapEvent and the timers move m_phase from Pressed to Holding or Clicked, keeping the
 * item under the pointer in m_trackedItem (-1 for none). finishTracking brings it back to Idle,
 * starts the flash and the fade, and sends the action.
 */
#include "Verdanel/PopUpMatrixButtonCell.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Foundation/ParameterAssertion.h"
#include "Verdanel/PictureFitting.h"
#include "Verdanel/PopUpMatrixItem.h"
#include "Verdanel/ScreenForRect.h"

using foundation::Ref;
using ui::Timer;

namespace {

// The action every item sends, by which responders know it.
constexpr const char* kItemAction = "_popUpItemAction:";

} // namespace

// Sees the application's events while a press is tracked.
class PopUpMatrixButtonCell::EventTap final : public QObject {
public:
    explicit EventTap(PopUpMatrixButtonCell& cell)
        : m_cell(cell)
    {
    }
    // Answering true keeps the event from the object it was meant for.
    bool eventFilter(QObject* watched, QEvent* event) override { return m_cell.tapEvent(watched, event); }

private:
    // The cell owns its tap, so the reference holds as long as the tap does.
    PopUpMatrixButtonCell& m_cell;
};

QColor PopUpMatrixButtonCell::windowBackgroundColor() { return PopUpMatrixItemCell::windowBackgroundColor(); }

QColor PopUpMatrixButtonCell::highlightDarkeningColor() { return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.9f); }

PopUpMatrixButtonCell::PopUpMatrixButtonCell()
    : m_menuMatrix(new PopUpMatrixItem)
    , m_tap(std::make_unique<EventTap>(*this))
{
    m_menuMatrix->setCellSize(ui::Size { 37.0f, 37.0f });
}

PopUpMatrixButtonCell::~PopUpMatrixButtonCell()
{
    // The application object may already be gone when the cell is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_tap.get());
    // The timers' callbacks hold a plain pointer to this cell, so none may fire after it is gone.
    for (Ref<Timer>* timer : { &m_fadeTimer, &m_flashTimer, &m_periodic })
        if (*timer)
            (*timer)->invalidate();
    // Once ensureWindow has run, the grid is the window's child and is deleted with it; before
    // that it has no parent and is deleted by itself.
    if (m_menuWind)
        delete m_menuWind.data();
    else if (m_menuMatrix)
        delete m_menuMatrix.data();
}

void PopUpMatrixButtonCell::insertItemWithTitle(const QString& title, int index)
{
    FOUNDATION_REQUIRE(index >= 0 && index <= numberOfItems());
    m_menuItems.insert(m_menuItems.begin() + index, ui::MenuItem(kItemAction, 0, title.toStdString()));
    // The first item added is selected this way, so the button has something to show; a later
    // insertion at 0 takes the selection too.
    if (index == 0)
        selectItemAtIndex(0);
    m_needsUpdating = true;
}

void PopUpMatrixButtonCell::insertItemWithImage(const QImage& image, int index)
{
    // A null picture adds a separator at the end; the index is not looked at.
    if (image.isNull()) {
        m_menuItems.push_back(ui::MenuItem::separatorItem());
        m_needsUpdating = true;
        return;
    }
    FOUNDATION_REQUIRE(index >= 0 && index <= numberOfItems());
    ui::MenuItem item(kItemAction);
    item.setImage(image);
    m_menuItems.insert(m_menuItems.begin() + index, std::move(item));
    if (index == 0)
        selectItemAtIndex(0);
    m_needsUpdating = true;
}

void PopUpMatrixButtonCell::addItemWithTitle(const QString& title) { insertItemWithTitle(title, numberOfItems()); }

void PopUpMatrixButtonCell::addItemsWithTitles(const QStringList& titles)
{
    for (const QString& title : titles)
        addItemWithTitle(title);
}

void PopUpMatrixButtonCell::addItemWithImage(const QImage& image) { insertItemWithImage(image, numberOfItems()); }

void PopUpMatrixButtonCell::addItemsWithImages(const std::vector<QImage>& images)
{
    for (const QImage& image : images)
        addItemWithImage(image);
}

void PopUpMatrixButtonCell::addSeparatorItem()
{
    m_menuItems.push_back(ui::MenuItem::separatorItem());
    m_needsUpdating = true;
}

void PopUpMatrixButtonCell::selectItemAtIndex(int index)
{
    // An empty list has no last item to fall back on.
    FOUNDATION_REQUIRE(!m_menuItems.empty());
    // Any index out of range means the last item: with three items, both -1 and 3 select 2.
    if (index < 0 || index >= numberOfItems())
        index = numberOfItems() - 1;
    m_selectedItem = index;
    const ui::MenuItem& item = m_menuItems[static_cast<std::size_t>(index)];
    // The title and picture are copied out for drawing; drawInteriorWithFrame shows the title when
    // the picture is null.
    m_title = QString::fromStdString(item.title());
    m_image = item.image();
    if (m_controlView)
        m_controlView->update();
}

void PopUpMatrixButtonCell::setNumberOfItemsPerRow(int count)
{
    // At least one per row, so that a list with items has a column to put them in.
    m_numItemsPerRow = std::max(count, 1);
    m_needsUpdating = true;
}

ui::Size PopUpMatrixButtonCell::itemSize() const { return m_menuMatrix->cellSize(); }

void PopUpMatrixButtonCell::setItemSize(ui::Size size)
{
    m_menuMatrix->setCellSize(size);
    m_needsUpdating = true;
}

// The picture as shown while pressed, built in three layers. An opaque white pixel is laid down at
// 0.8, darkened to a tenth of its brightness, then half covered by the original, ending as a mid
// grey (about 0.6) at 0.9 opacity.
QImage PopUpMatrixButtonCell::darkenedImage(const QImage& image)
{
    QImage dark(image.size(), QImage::Format_ARGB32_Premultiplied);
    // With the same pixel ratio, the rectangle in device-independent units covers the whole of
    // both pictures.
    dark.setDevicePixelRatio(image.devicePixelRatio());
    dark.fill(Qt::transparent);
    QPainter painter(&dark);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(0.8);
    painter.drawImage(whole, image);
    painter.setOpacity(1.0);
    // Paints only where the picture already has coverage, so transparent surroundings do not turn
    // black.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(whole, highlightDarkeningColor());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(0.5);
    painter.drawImage(whole, image);
    return dark;
}

void PopUpMatrixButtonCell::drawWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    drawInteriorWithFrame(canvas, frame);
}

void PopUpMatrixButtonCell::drawInteriorWithFrame(ui::Canvas& canvas, const ui::Rect& frame)
{
    if (m_image.isNull()) {
        const QFontMetricsF metrics(font());
        // Leaves 2 on each side; the lower bound keeps a very narrow frame from giving a negative
        // width.
        const QString title = metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0f, frame.width - 4.0f));
        const float width = static_cast<float>(metrics.horizontalAdvance(title));
        const float height = static_cast<float>(metrics.ascent() + metrics.descent());
        const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        canvas.drawText(title,
            ui::Point { frame.x + std::floor((frame.width - width) / 2.0f),
                frame.y + std::floor((frame.height - height) / 2.0f) },
            ui::TextAttributes(font(), color));
        return;
    }
    const ui::Rect picture = PictureFitting::rectForImage(m_image, frame);
    // The darkening applies to pictures alone; a title looks the same while pressed.
    canvas.drawImage(isHighlighted() ? darkenedImage(m_image) : m_image, picture, std::nullopt,
        isEnabled() ? 1.0f : 0.5f, ui::CompositeOperation::SourceOver);
}

// Rebuilds the grid from the item list. With three per row and a separator as item 2 of seven, row
// 0 holds items 0 and 1, row 1 the separator, 3 and 4, and row 2 items 5 and 6. Row 0 is filled
// without a call to addRow, so it must exist once the columns are added.
void PopUpMatrixButtonCell::updateMenuMatrix()
{
    PopUpMatrixItem& grid = *m_menuMatrix;
    while (grid.numberOfColumns() > 0)
        grid.removeColumn(grid.numberOfColumns() - 1);
    while (grid.numberOfRows() > 0)
        grid.removeRow(grid.numberOfRows() - 1);
    const int columns = std::min(numberOfItems(), m_numItemsPerRow);
    for (int i = 0; i < columns; ++i)
        grid.addColumn();
    int row = 0;
    int column = 0;
    for (int i = 0; i < numberOfItems(); ++i) {
        const ui::MenuItem& item = m_menuItems[static_cast<std::size_t>(i)];
        // A separator starts a new row and takes its first place.
        if (column >= columns || item.isSeparatorItem()) {
            grid.addRow();
            ++row;
            column = 0;
        }
        // The cell remembers the item's index, as its place in the grid does not give it once a
        // separator has broken a row.
        grid.cellAtRow(row, column)->setMenuItem(item, i);
        ++column;
    }
    grid.sizeToCells();
    // The remembered place belonged to the old cells.
    m_lastSelectedRow = -1;
    m_lastSelectedCol = -1;
}

void PopUpMatrixButtonCell::ensureWindow()
{
    // Made at the first press and then kept; the fade only hides it.
    if (m_menuWind)
        return;
    QWidget* owner = m_controlView ? m_controlView->window() : nullptr;
    auto* window = new QWidget(
        owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    window->setObjectName(QStringLiteral("PopUpMatrixWindow"));
    // Showing the window leaves the active window as it is, so keys still go there and pass
    // through the tap.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    QPalette colors = window->palette();
    colors.setColor(QPalette::Window, windowBackgroundColor());
    colors.setColor(QPalette::WindowText, QColor(20, 22, 28));
    window->setPalette(colors);
    window->setAutoFillBackground(true);
    window->setGeometry(100, 100, 100, 100);
    m_menuMatrix->setParent(window);
    m_menuMatrix->move(0, 0);
    // Qt hides a widget when it gets a new parent, so the grid must be shown again.
    m_menuMatrix->show();
    m_menuWind = window;
}

void PopUpMatrixButtonCell::setWindowAlpha(double alpha)
{
    // Kept unclamped, because fadePopUpWindow takes a value below 0 as its end; only the window
    // gets the clamped one.
    m_windowAlpha = alpha;
    if (m_menuWind)
        m_menuWind->setWindowOpacity(std::clamp(alpha, 0.0, 1.0));
}

// Corrects each axis on its own, and at one end only. In a frame from 0 to 1000, a window 200 wide
// at 900 would end at 1100, so it moves to 800 less kScreenMargin. One that would pass the bottom
// is moved up until it ends kScreenBottomMargin above it.
QPoint PopUpMatrixButtonCell::windowOriginForAnchor(QPoint anchor, QSize size, const QRect& visibleFrame)
{
    int x = anchor.x();
    int y = anchor.y();
    const int right = visibleFrame.x() + visibleFrame.width();
    const int bottom = visibleFrame.y() + visibleFrame.height();
    if (x < visibleFrame.x() - kScreenMargin)
        x = visibleFrame.x() + kScreenMargin;
    else if (x + size.width() + kScreenMargin > right)
        x = right - size.width() - kScreenMargin;
    if (y + size.height() > bottom)
        y = bottom - size.height() - kScreenBottomMargin;
    else if (y - kScreenMargin < visibleFrame.y())
        y = visibleFrame.y() + kScreenBottomMargin;
    return QPoint(x, y);
}

void PopUpMatrixButtonCell::popUpMenuFromView()
{
    ensureWindow();
    PopUpMatrixItem& grid = *m_menuMatrix;
    for (int row = 0; row < grid.numberOfRows(); ++row)
        for (int column = 0; column < grid.numberOfColumns(); ++column)
            if (grid.cellAtRow(row, column)->itemIndex() == m_selectedItem && grid.cellAtRow(row, column)->menuItem())
                grid.selectCellAtRow(row, column);

    // Its top-left corner on the button's bottom-left corner.
    const QPoint anchor = m_controlView ? m_controlView->mapToGlobal(QPoint(0, m_controlView->height())) : QPoint();
    // An empty grid still gives the window a size of at least 1 by 1.
    const QSize size = grid.size().expandedTo(QSize(1, 1));
    m_menuWind->resize(size);
    m_menuWind->move(anchor);
    QScreen* screen = ScreenForRect(QRect(anchor, size), false);
    const QRect visible = screen ? screen->availableGeometry() : QRect(anchor, size);
    m_menuWind->move(windowOriginForAnchor(anchor, size, visible));
    setWindowAlpha(1.0);
    m_menuWind->show();
    m_menuWind->raise();
    m_isWindowVisible = true;
}

// Moves the highlight and the grid's selection to the item under a screen point and answers its
// index, or -1 off the items. Separators and empty places count as off the items.
int PopUpMatrixButtonCell::trackMenuSelection(QPoint pointer)
{
    PopUpMatrixItem& grid = *m_menuMatrix;
    if (m_menuWind && m_menuWind->isVisible() && m_menuWind->geometry().contains(pointer)) {
        int row = -1;
        int column = -1;
        const QPointF inGrid = QPointF(pointer - m_menuWind->geometry().topLeft() - grid.pos());
        if (grid.getRowColumnForPoint(inGrid, &row, &column)) {
            const PopUpMatrixItemCell& cell = *grid.cellAtRow(row, column);
            if (cell.menuItem() && !cell.menuItem()->isSeparatorItem()) {
                // Nothing is redrawn while the pointer stays within one cell.
                if (row != m_lastSelectedRow || column != m_lastSelectedCol) {
                    grid.highlightCell(false, m_lastSelectedRow, m_lastSelectedCol);
                    grid.highlightCell(true, row, column);
                    grid.selectCellAtRow(row, column);
                    if (m_lastSelectedRow < 0)
                        grid.update();
                    m_lastSelectedRow = row;
                    m_lastSelectedCol = column;
                }
                return cell.itemIndex();
            }
        }
    }
    grid.highlightCell(false, m_lastSelectedRow, m_lastSelectedCol);
    // With no cell selected, a flash would have nothing to blink.
    grid.selectCellAtRow(-1, -1);
    m_lastSelectedRow = -1;
    m_lastSelectedCol = -1;
    grid.update();
    return -1;
}

// Both starts the flash and serves as its timer's step: the first call only makes the timer. Three
// ticks then turn the highlight over, so a lit cell goes off, on, off, and the fourth tick ends
// the flash.
void PopUpMatrixButtonCell::flashSelectedPopUpItem()
{
    if (!m_flashTimer) {
        m_flashTimer = Timer::scheduledTimer(kFlashInterval, true, [this](Timer&) { flashSelectedPopUpItem(); });
        m_flashCount = 0;
        m_isFlashing = true;
        return;
    }
    PopUpMatrixItem& grid = *m_menuMatrix;
    if (m_flashCount < 3) {
        if (PopUpMatrixItemCell* cell = grid.selectedCell())
            grid.highlightCell(!cell->isHighlighted(), grid.selectedRow(), grid.selectedColumn());
        grid.update();
        ++m_flashCount;
        return;
    }
    m_flashTimer->invalidate();
    // Cleared so that the next choice starts a new flash instead of taking a step.
    m_flashTimer = nullptr;
    m_isFlashing = false;
}

void PopUpMatrixButtonCell::fadePopUpWindow()
{
    // As with the flash, the first call only starts the timer. m_isFading makes trackMouse refuse
    // a new press until the window is hidden.
    if (!m_fadeTimer) {
        m_fadeTimer = Timer::scheduledTimer(kFadeInterval, true, [this](Timer&) { fadePopUpWindow(); });
        m_isFading = true;
        return;
    }
    // The window stays fully visible until the flash has ended.
    if (m_isFlashing)
        return;
    // The step that takes the alpha below 0 leaves the window fully transparent for one tick.
    if (m_windowAlpha >= 0.0) {
        setWindowAlpha(m_windowAlpha - kFadeStep);
        return;
    }
    if (m_menuWind)
        m_menuWind->hide();
    // Restored once hidden, so the window does not open transparent next time.
    setWindowAlpha(1.0);
    m_fadeTimer->invalidate();
    m_fadeTimer = nullptr;
    m_isWindowVisible = false;
    m_isFading = false;
}

void PopUpMatrixButtonCell::popUpItemAction()
{
    if (m_action)
        m_action();
}

// Answers whether tracking began; it does not wait for a choice, which arrives later through the
// action.
bool PopUpMatrixButtonCell::trackMouse(QPoint pressedAt)
{
    if (!isEnabled() || m_isFading || m_menuItems.empty() || m_phase != Phase::Idle)
        return false;
    if (m_needsUpdating) {
        updateMenuMatrix();
        m_needsUpdating = false;
    }
    PopUpMatrixItem& grid = *m_menuMatrix;
    for (int row = 0; row < grid.numberOfRows(); ++row)
        for (int column = 0; column < grid.numberOfColumns(); ++column)
            grid.highlightCell(false, row, column);
    // The window is still hidden here, so this answers -1 and clears the grid's selection. It has
    // to come before popUpMenuFromView, which selects the current item's cell.
    m_trackedItem = trackMenuSelection(pressedAt);
    popUpMenuFromView();

    m_pressedAt = pressedAt;
    m_phase = Phase::Pressed;
    setHighlighted(true);
    if (m_controlView)
        m_controlView->update();
    // Installed on the application, the tap sees events before the widgets do, wherever the
    // pointer is.
    QCoreApplication::instance()->installEventFilter(m_tap.get());
    // Held this long, the press tracks the pointer until the release.
    m_periodic = Timer::scheduledTimer(kHoldDelay, false, [this](Timer&) {
        if (m_phase == Phase::Pressed)
            enterHoldMode();
    });
    return true;
}

// Reached by the hold delay or by a drag, whichever comes first; the timer is stopped so that it
// cannot fire later. From here the release makes the choice.
void PopUpMatrixButtonCell::enterHoldMode()
{
    if (m_periodic)
        m_periodic->invalidate();
    m_periodic = nullptr;
    m_phase = Phase::Holding;
}

// The press was released early, so the window stays open until a click, a key or the loss of
// activation.
void PopUpMatrixButtonCell::enterClickMode()
{
    if (m_periodic)
        m_periodic->invalidate();
    m_phase = Phase::Clicked;
    m_trackedItem = trackMenuSelection(QCursor::pos());
    // An application that was not active to begin with must not have its window closed for being
    // inactive.
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    m_periodic = Timer::scheduledTimer(kClickModePeriod, true, [this, wasActive](Timer&) {
        if (wasActive && QGuiApplication::applicationState() != Qt::ApplicationActive) {
            finishTracking(-1);
            return;
        }
        // Asks for the pointer's position at each tick, so the highlight follows even where no
        // move event reaches the tap.
        m_trackedItem = trackMenuSelection(QCursor::pos());
    });
}

// Every tracked press ends here, with the chosen index or -1 for none.
void PopUpMatrixButtonCell::finishTracking(int item)
{
    if (m_periodic)
        m_periodic->invalidate();
    m_periodic = nullptr;
    // Taken off before the action runs, so events that the action causes are not caught.
    QCoreApplication::instance()->removeEventFilter(m_tap.get());
    m_phase = Phase::Idle;
    setHighlighted(false);
    if (m_controlView)
        m_controlView->update();
    // Without a choice the selection stays, no action is sent, and the window fades without a
    // flash.
    if (item < 0) {
        fadePopUpWindow();
        return;
    }
    // These two calls only start their timers; the selection and the action follow at once, while
    // the window is still on screen.
    flashSelectedPopUpItem();
    fadePopUpWindow();
    selectItemAtIndex(item);
    popUpItemAction();
}

// Moves the tracking on from the application's events. True swallows the event, false lets it go
// on to its receiver.
bool PopUpMatrixButtonCell::tapEvent(QObject* receiver, QEvent* event)
{
    if (m_phase == Phase::Idle)
        return false;
    switch (event->type()) {
    case QEvent::ApplicationStateChange:
        // Another application came to the front.
        if (m_phase == Phase::Clicked
            && static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            finishTracking(-1);
        return false;
    case QEvent::ApplicationDeactivate:
        if (m_phase == Phase::Clicked)
            finishTracking(-1);
        return false;
    default:
        break;
    }
    // Qt gives mouse and key events to the native window object before the widget; passing over
    // receivers that are not widgets keeps one event from counting twice.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->globalPosition().toPoint();
        const bool dragging = mouse->buttons() & Qt::LeftButton;
        if (m_phase == Phase::Pressed && dragging) {
            // More than the threshold along either axis turns the press into a hold; smaller
            // movements are swallowed, so a slightly shaky click still leaves the window open.
            if (std::abs(at.x() - m_pressedAt.x()) > kDragThreshold
                || std::abs(at.y() - m_pressedAt.y()) > kDragThreshold)
                enterHoldMode();
            return true;
        }
        if (m_phase == Phase::Holding && dragging) {
            m_trackedItem = trackMenuSelection(at);
            return true;
        }
        // The window stays open: it follows the pointer as soon as it moves.
        if (m_phase == Phase::Clicked)
            m_trackedItem = trackMenuSelection(at);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A release before the hold delay or a drag is a plain click, which opens the window for a
        // second one.
        if (m_phase == Phase::Pressed) {
            enterClickMode();
            return true;
        }
        // The release is swallowed below, so a copy is posted to the widget that already got the
        // press. It is delivered after finishTracking has removed the tap, so it is not caught
        // again.
        if (m_phase == Phase::Clicked && widget->window() != m_menuWind.data()) {
            // A click elsewhere still reaches what it was meant for.
            QCoreApplication::postEvent(widget, mouse->clone());
        }
        // Off the items m_trackedItem is -1, which closes the window without a choice.
        finishTracking(m_trackedItem);
        return true;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (m_phase != Phase::Clicked)
            return false;
        // Any key closes the open window without a choice, shortcuts included.
        event->accept();
        // Accepting the ShortcutOverride makes the key arrive as a KeyPress instead of running a
        // shortcut. Closing waits for that KeyPress; otherwise the tap would be gone and the key
        // would reach the focused widget.
        if (event->type() == QEvent::KeyPress)
            finishTracking(-1);
        return true;
    default:
        return false;
    }
}
