#pragma once
// The tagging window: three key equivalents of its own that no menu shows (Ctrl+T switches
// the preview between the file's and the user's tempo and key, "[" and "]" step the transient
// division), and Space and Return for the preview wherever the focus is not typing text:
// Space plays or pauses, Return goes back to the start (and plays with Shift).
#include <QMainWindow>

class QAction;

class ZTWindow : public QMainWindow {
public:
    explicit ZTWindow(QWidget* parent = nullptr);
    // Hidden items whose action goes to the window's controller; never shown.
    const QList<QAction*>& extraMenuItems() const { return m_extraMenuItems; }
    // Space and Return; false for other keys.
    bool performMnemonic(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sendToController(const char* action, int tag = 0);

    QList<QAction*> m_extraMenuItems;
};
