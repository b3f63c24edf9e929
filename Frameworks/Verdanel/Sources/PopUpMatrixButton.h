#pragma once
// A button that shows its current item (a picture or a title) and, pressed, pops up a grid of
// items to choose from (see PopUpMatrixButtonCell for how the choice is tracked). It takes a
// picture file dropped on it as a new item and selects it; a focus ring shows while an image
// file is dragged over it. With the keyboard focus, the arrow keys step through the items.
// Choosing an item, by either way, sends the button's action (the signal triggered).
#include <optional>

#include <QAbstractButton>

#include "Verdanel/PopUpMatrixButtonCell.h"

class QMimeData;

class PopUpMatrixButton : public QAbstractButton {
    Q_OBJECT
public:
    enum DraggingState { kNoDrag = 0, kDragEntered = 1, kDragRefused = 2, kDragAcceptable = 3 };
    // The largest picture a drop may bring, in pixels.
    static constexpr qint64 kMaximumDroppedImagePixels = 8192LL * 8192LL;

    explicit PopUpMatrixButton(QWidget* parent = nullptr);
    ~PopUpMatrixButton() override;

    PopUpMatrixButtonCell& cell() { return m_cell; }
    const PopUpMatrixButtonCell& cell() const { return m_cell; }

    void addItemWithTitle(const QString& title) { m_cell.addItemWithTitle(title); }
    void addItemsWithTitles(const QStringList& titles) { m_cell.addItemsWithTitles(titles); }
    void insertItemWithTitle(const QString& title, int index) { m_cell.insertItemWithTitle(title, index); }
    void addItemWithImage(const QImage& image) { m_cell.addItemWithImage(image); }
    void addItemsWithImages(const std::vector<QImage>& images) { m_cell.addItemsWithImages(images); }
    void insertItemWithImage(const QImage& image, int index) { m_cell.insertItemWithImage(image, index); }
    void addSeparatorItem() { m_cell.addSeparatorItem(); }
    int indexOfSelectedItem() const { return m_cell.indexOfSelectedItem(); }
    void selectItemAtIndex(int index) { m_cell.selectItemAtIndex(index); }
    const std::vector<ui::MenuItem>& itemArray() const { return m_cell.itemArray(); }
    int numberOfItems() const { return m_cell.numberOfItems(); }
    int numberOfItemsPerRow() const { return m_cell.numberOfItemsPerRow(); }
    void setNumberOfItemsPerRow(int count) { m_cell.setNumberOfItemsPerRow(count); }
    ui::Size itemSize() const { return m_cell.itemSize(); }
    void setItemSize(ui::Size size) { m_cell.setItemSize(size); }

    bool acceptsDroppedImages() const { return m_acceptsDroppedImages; }
    void setAcceptsDroppedImages(bool flag);
    int draggingState() const { return m_draggingState; }

    // The one local file a drag carries; none when it carries several, or something else.
    static std::optional<QString> draggedFile(const QMimeData& data);
    // By its extension, else by its contents: a picture the image readers know.
    static bool isAcceptableImageFile(const QString& path);

    // The steps of a drag over the button, as the drag handlers take them.
    void draggingEntered();
    // Answers whether the drag may be dropped (a copy).
    bool draggingUpdated(const QMimeData& data);
    void draggingExited();
    // Reads the dragged file as a picture: a new item, selected, and the action sent. Always
    // answers false, as the file itself is left where it is.
    bool performDragOperation(const QMimeData& data);

    QSize sizeHint() const override;

signals:
    void triggered(PopUpMatrixButton* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void stepSelection(int direction);

    PopUpMatrixButtonCell m_cell;
    int m_draggingState = kNoDrag;
    bool m_acceptsDroppedImages = false;
};
