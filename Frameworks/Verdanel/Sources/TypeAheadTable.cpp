/*
 * Turns printable keys into a row selection. The event override claims such a key ahead of
 * shortcuts, keyPressEvent passes its text to insertText, and the type-ahead receives it character
 * by character. As the data source, the table supplies the row texts and takes the chosen index,
 * which ends in scrollToRow.
 */
#include "Verdanel/TypeAheadTable.h"

#include <QKeyEvent>

TypeAheadTable::TypeAheadTable(QWidget* parent)
    : NSDrvTableView(parent)
{
}

void TypeAheadTable::awakeFromNib()
{
    m_typeAhead = foundation::Ref<LoopTypeAhead>(new LoopTypeAhead);
    m_typeAhead->setDataSource(this);
}

void TypeAheadTable::insertText(const QString& text, const ui::Event& currentEvent)
{
    if (!m_typeAhead)
        return;
    for (const QChar character : text)
        m_typeAhead->processCharacter(character.unicode(), &currentEvent);
}

QStringList TypeAheadTable::typeAheadItems()
{
    QStringList items;
    // Without a data source or a column there is no text to match, so the list is empty whatever
    // the row count.
    if (!dataSource() || tableColumns().empty())
        return items;
    ui::TableColumn& first = *tableColumns().front();
    const int rows = numberOfRows();
    for (int row = 0; row < rows; ++row) {
        const QVariant value = dataSource()->objectValueForTableColumn(*this, first, row);
        items.append(value.canConvert<QString>() ? value.toString() : QString());
    }
    return items;
}

void TypeAheadTable::selectItemAtTypeAheadIndex(int index) { scrollToRow(index, true); }

void TypeAheadTable::scrollToRow(int row, bool selectRow)
{
    // An empty table must leave here, since the clamps below would end at row 0, which does not
    // exist.
    const int rows = numberOfRows();
    if (rows == 0)
        return;
    if (row >= rows)
        row = rows - 1;
    if (row < 0)
        row = 0;
    if (selectRow)
        NSDrvTableView::selectRow(row, false);
    scrollRowToVisible(row);
}

bool TypeAheadTable::typesText(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Return, Tab and Backspace also carry text, but as control characters, so they stay ordinary
    // table keys.
    for (const QChar character : text)
        if (!character.isPrint())
            return false;
    return true;
}

bool TypeAheadTable::event(QEvent* event)
{
    // Typed letters are the table's, even where a menu uses the plain letter as its shortcut.
    if (event->type() == QEvent::ShortcutOverride && m_typeAhead && typesText(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as a normal press, which then arrives in
        // keyPressEvent.
        event->accept();
        return true;
    }
    return NSDrvTableView::event(event);
}

void TypeAheadTable::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        event->accept();
        return;
    }
    if (typesText(*event)) {
        // Qt's timestamp is in milliseconds and the event takes seconds: 4500 becomes 4.5.
        const foundation::Ref<ui::Event> key = ui::Event::keyEvent(event->text().toStdU16String(),
            ui::Event::modifierFlags(*event), static_cast<double>(event->timestamp()) / 1000.0, event->isAutoRepeat());
        insertText(event->text(), *key);
        event->accept();
        return;
    }
    NSDrvTableView::keyPressEvent(event);
}
