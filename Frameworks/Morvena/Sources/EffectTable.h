#pragma once
// A table of the effect chooser: the manufacturers (tag 0) or the effects of the chosen one
// (tag 1). The arrows move the selection one row (from nothing, Up takes the last row and Down the
// first); Right on a manufacturer moves to its first effect and Left on an effect back to the
// manufacturers; Home and End scroll without changing the selection; Return works the table's
// double-click action (on an effect: add it); typing selects the row whose name is typed. Effects
// drag out as "Effect Chooser Drag Type"; every fifth drag made with Ctrl, Alt and the logo key
// held shows the special drag image. Main thread only.
#include <functional>
#include <string>

#include <QPointer>
#include <QTableWidget>

#include "Foundation/Ref.h"
#include "Morvena/ListKeyBindings.h"
#include "Verdanel/LoopTypeAhead.h"
#include "Verdanel/LoopTypeAheadDataSource.h"

class EffectChooser;
class QPixmap;

class EffectTable : public QTableWidget, public LoopTypeAheadDataSource, public ListKeyBindings::Moves {
public:
    EffectTable(EffectChooser* chooser, int tag, const std::string& title, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    EffectTable* otherTableView() const { return m_otherTableView.data(); }
    void setOtherTableView(EffectTable* other) { m_otherTableView = other; }
    // What Return and a double click do.
    void setDoubleAction(std::function<void()> action) { m_doubleAction = std::move(action); }
    LoopTypeAhead* typeAhead() const { return m_typeAhead.get(); }

    void moveUp() override { scrollLineUp(); }
    void moveDown() override { scrollLineDown(); }
    void scrollLineUp();
    void scrollLineDown();
    void scrollToRow(int row, bool selectRow);
    void scrollToBeginningOfDocument() override;
    void scrollToEndOfDocument() override;
    void moveRight() override;
    void moveLeft() override;
    void insertNewline() override;

    QStringList typeAheadItems() override;
    void selectItemAtTypeAheadIndex(int index) override;
    // What is typed next starts a search of its own.
    void restartTypeAhead();

    // Whether a drag made with these modifiers shows the special image: drags with Ctrl, Alt and
    // the logo key held are counted, and the fifth of them (the count having reached 4) does.
    static bool shouldCustomizeDragImage(Qt::KeyboardModifiers modifiers, int& dragCount);
    // The image "Effect Drag" of the library's resources, read once; null when it is missing.
    static const QPixmap* effectDragImage();
    int dragCount() const { return m_dragCount; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    int selectedRowOrNone() const;

    EffectChooser* m_chooser;
    int m_tag;
    QPointer<EffectTable> m_otherTableView;
    foundation::Ref<LoopTypeAhead> m_typeAhead;
    std::function<void()> m_doubleAction;
    int m_dragCount = 0;
};
