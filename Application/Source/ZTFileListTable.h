#pragma once
// The file drawer's table: arrows move through the files (wrapping), Delete removes the
// selected files, typing finds a file by name, Escape leaves the list, and Space and Return go
// on to the window (play and back to the start). Files and folders dropped on it are added.
#include <string>

#include <QString>
#include <vector>

#include "Verdanel/TypeAheadTable.h"

class ZTFileList;

class ZTFileListTable : public TypeAheadTable {
public:
    explicit ZTFileListTable(QWidget* parent = nullptr);

    // Not owned.
    void setFileList(ZTFileList* fileList) { m_fileList = fileList; }
    // Only rows that can be read are selected.
    void scrollToRow(int row, bool selectRow);
    // Selects exactly these rows in one change, however many: a folder's worth of rows
    // selected one by one would cost the selection model time for each.
    void selectRows(const std::vector<int>& rows);
    void selectItemAtTypeAheadIndex(int index) override;
    QStringList typeAheadItems() override;
    // What the empty list says, in its middle, until files are added.
    void setEmptyHint(const QString& hint);
    const QString& emptyHint() const { return m_emptyHint; }
    // The local paths of a drop.
    static std::vector<std::string> pathsOfDrop(const class QMimeData& data);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sends an action to the window's controller; false when it has none for it.
    bool sendToController(const char* action, int tag = 0);
    bool dropIsValid(const QDropEvent& event) const;

    ZTFileList* m_fileList = nullptr;
    QString m_emptyHint;
};
