#pragma once
// The outline of the effect editor panel: the current row's effects, each opening to its preset row
// and its parameters, in three columns (the name with the effect's on/off box, the parameter cell,
// the automate box). The panel (EffectEditor) is its data source and delegate; this view shows
// what the panel says and tells it what the user does.
//
// Keys: the arrows move the selection one row (from nothing, Up takes the last row and Down the
// first), Right and Left open and close the selected effects, Home and End scroll without
// changing the selection, Delete and Backspace remove the selected effects, Return works the
// selected row's control (starts editing its number, opens its pop-up, opens the effect's own
// editor) and typing selects the effect whose name is typed. Effects are dragged to reorder them,
// and effects dragged from the chooser drop in. Main thread only.
#include <map>
#include <memory>
#include <vector>

#include <QPointer>
#include <QTreeView>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Morvena/ListKeyBindings.h"

class EffectEditor;
class EffectParameterCellView;

class EffectOutline : public QTreeView, public ListKeyBindings::Moves {
public:
    enum Column : int { kNameColumn = 0, kParameterColumn = 1, kAutomateColumn = 2 };
    static constexpr int kRowHeight = 26;

    explicit EffectOutline(EffectEditor* editor, QWidget* parent = nullptr);
    ~EffectOutline() override;

    EffectEditor* editor() const { return m_editor; }

    // The rows are read again from the panel: its items when they changed, else only their values.
    void reloadData();
    // The row of the item shows the panel's values again.
    void refreshItem(foundation::Object* item);

    // The visible rows, from the top.
    int numberOfRows() const;
    foundation::Object* itemAtRow(int row) const;
    int rowForItem(foundation::Object* item) const;
    QModelIndex indexOfItem(foundation::Object* item, int column = 0) const;
    std::vector<foundation::Object*> selectedItems() const;
    void selectItems(const std::vector<foundation::Object*>& items);
    EffectParameterCellView* cellViewForItem(foundation::Object* item) const;

    // A parameter's number being edited in place.
    bool isEditingParameter() const { return m_isEditing; }
    void setEditingParameter(bool flag);
    int editingColumn() const { return m_isEditing ? m_editingColumn : -1; }
    void setEditingColumn(int column) { m_editingColumn = column; }
    int editingRow() const { return m_isEditing ? m_editingRow : -1; }
    void setEditingRow(int row) { m_editingRow = row; }
    // Ends a number's edit, storing it; false when its text is no acceptable number (the edit goes on).
    bool endEditing();
    // Ends any edit and takes the keyboard; false when an edit cannot end.
    bool makeFirstResponder();

    // The key moves.
    void moveUp() override { scrollLineUp(); }
    void moveDown() override { scrollLineDown(); }
    void scrollLineUp();
    void scrollLineDown();
    void scrollToRow(int row, bool selectRow);
    void scrollToBeginningOfDocument() override;
    void scrollToEndOfDocument() override;
    void moveRight() override;
    void moveLeft() override;
    void deleteForward() override;
    void insertNewline() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Model;
    friend class Model;

    void perform(const char* action, const std::function<void()>& body);
    void makeCellViews();
    void refreshCellViews();
    void selectionDidChange();
    void setExpandedFromItems();

    EffectEditor* m_editor;
    Model* m_model;
    std::map<foundation::Object*, QPointer<EffectParameterCellView>> m_cellViews;
    int m_editingColumn = -1;
    int m_editingRow = -1;
    bool m_isEditing = false;
    bool m_reloading = false;
    bool m_reloadAgain = false;
    bool m_suppressSelection = false;
    bool m_inDrop = false;
    bool m_reloadAfterDrop = false;
    // What this outline's drags carry to be known again when they drop.
    QByteArray m_token;
};
