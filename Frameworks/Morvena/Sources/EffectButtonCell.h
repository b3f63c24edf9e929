#pragma once
// The check-box cells of the effect outline: the effect's on/off box left of its name, and a
// parameter's automate box alone in the middle of its column. Only a click on the box itself works
// the box; a click elsewhere in the cell only selects the row. A cell without a box shows only its
// text, and a disabled box (an effect of a row whose effects are bypassed) is drawn dimmed and
// cannot be clicked. Main thread only.
#include <QStyledItemDelegate>

class EffectButtonCell : public QStyledItemDelegate {
public:
    // The image position of a cell, as its model gives it under kImagePositionRole:
    // 0 no box, 1 the box alone, 2 the box left of the title.
    static constexpr int kImagePositionRole = Qt::UserRole + 1;
    // Whether the box can be clicked (true when the model gives nothing).
    static constexpr int kButtonEnabledRole = Qt::UserRole + 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The rectangle of the box alone within a cell.
    static QRect checkBoxRect(const QStyleOptionViewItem& option, const QWidget* widget);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
