/*
 * Draws and works the check boxes in the outline's cells, guided by two roles the model supplies
 * with the index. Cells with a title go to the base delegate, while a box standing alone is
 * painted and clicked by this class. paint and editorEvent both place that box through
 * checkBoxRect, so the area that reacts is the area drawn. The state itself lives in the model: a
 * click or key writes Qt::CheckStateRole.
 */
#include "Morvena/EffectButtonCell.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "Foundation/ThreadKind.h"
#include "Morvena/EffectOutline.h"

namespace {

int imagePositionOf(const QModelIndex& index) { return index.data(EffectButtonCell::kImagePositionRole).toInt(); }

bool buttonEnabled(const QModelIndex& index)
{
    const QVariant enabled = index.data(EffectButtonCell::kButtonEnabledRole);
    return !enabled.isValid() || enabled.toBool();
}

} // namespace

// The base class calls this too when it paints, so the hidden box and the dimmed state apply to
// both ways of drawing.
void EffectButtonCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (imagePositionOf(index) == 0)
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    if (!buttonEnabled(index))
        option->state &= ~QStyle::State_Enabled;
}

QRect EffectButtonCell::checkBoxRect(const QStyleOptionViewItem& option, const QWidget* widget)
{
    MAIN_THREAD;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
    // A 16 by 16 box in a 60 by 20 cell at the origin lands at (22, 2).
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(width, height), option.rect);
}

void EffectButtonCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    MAIN_THREAD;
    if (imagePositionOf(index) != 1) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The box alone stands in the middle of its cell.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Without its box and text the cell draws just its background and selection; otherwise the
    // style would add a second box at its usual place.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QStyleOptionViewItem box = cell;
    box.rect = checkBoxRect(cell, widget);
    // Both flags are cleared first so that exactly one is set afterwards; a partly checked value
    // is drawn as off. The enabled state comes along with the copy of the cell.
    box.state &= ~(QStyle::State_On | QStyle::State_Off);
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

QSize EffectButtonCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    MAIN_THREAD;
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width stays the base delegate's; the fixed height keeps rows even whatever their
    // content.
    size.setHeight(EffectOutline::kRowHeight);
    return size;
}

bool EffectButtonCell::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int position = imagePositionOf(index);
    if (position == 0 || !buttonEnabled(index))
        return false;
    if (position == 2)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The box alone: only a click inside it counts.
    const bool mouse = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick
        || event->type() == QEvent::MouseButtonPress;
    if (mouse) {
        auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() != Qt::LeftButton
            || !checkBoxRect(option, option.widget).contains(click->position().toPoint()))
            return false;
        // A press or double click inside the box is reported as handled but changes nothing; the
        // toggle waits for the release, so one click toggles once.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
    } else {
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // A state other than checked becomes checked. The model has the last word: when it refuses the
    // change, the event counts as not handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
