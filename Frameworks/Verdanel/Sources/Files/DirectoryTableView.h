#pragma once
// The table of the browser's Computer and Favorites tabs. A double click opens the clicked row
// after the table has selected it, Return and Enter open the selected row, the up and down arrows
// move a single selection and stop at the ends, Home and End only scroll, and typed keys select
// the first row whose name sorts at or after what was typed (a pause of more than half a second
// starts the text afresh). Keys with Ctrl or Meta and the function keys keep the table's own
// meaning, Alt with a letter is the window's mnemonic, and Tab and Shift+Tab move the keyboard
// focus. Rows are dragged out as files (copied), and
// a table that accepts drops takes them over its whole area.
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "Dravune/NSDrvTableView.h"

class QMimeData;

class DirectoryTableView : public NSDrvTableView {
public:
    struct Handler {
        std::function<void(int row, bool wasDoubleClicked)> openRow;
        // The name a row is found by when typed.
        std::function<QString(int row)> nameOfRow;
        // What a drag of the rows carries, or null when none may start.
        std::function<QMimeData*(const std::vector<int>& rows)> dragRows;
        // Whether a drop of the data would be copied, and taking it.
        std::function<bool(const QMimeData& data, bool fromThisTable)> validateDrop;
        std::function<bool(const QMimeData& data)> acceptDrop;
    };
    static constexpr double kTypeAheadInterval = 0.5;

    explicit DirectoryTableView(QWidget* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // The row whose name is the text (without regard to case), else the one with the smallest name
    // after it (the first of equal ones); none when every name sorts before it.
    std::optional<int> rowForPartialFileName(const QString& text) const;
    void navigateByPartialFileName(const QString& text);
    const QString& typeAheadBuffer() const { return m_typeAheadBuffer; }
    // The table shows that a drop would be taken.
    bool dropHighlighted() const { return m_dropHighlighted; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Keys typed into the search text rather than handled by the table.
    static bool typesText(const QKeyEvent& event);
    void selectAndShow(int row);
    void scrollRowVertically(int row);
    void setDropHighlighted(bool highlighted);

    Handler m_handler;
    double m_typeAheadTimestamp = 0.0;
    QString m_typeAheadBuffer;
    bool m_dropHighlighted = false;
};
