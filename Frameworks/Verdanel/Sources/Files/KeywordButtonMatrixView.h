#pragma once
// The grid of keyword buttons on screen: draws the cells of a KeywordButtonMatrix as on/off
// buttons with their titles fitted to the buttons, turns a button on or off at the release of a
// click on it (or Space on the button with the keyboard), shows each button's tool tip, and offers
// the custom keyword menu on a button whose cell has it. The arrow keys move between buttons.
#include <cstdint>
#include <functional>

#include <QWidget>

#include "Foundation/Ref.h"
#include "Verdanel/Files/KeywordButtonMatrix.h"

class QMenu;
struct CustomKeywordMenu;

class KeywordButtonMatrixView : public QWidget {
public:
    static constexpr int kSpacing = 4;

    explicit KeywordButtonMatrixView(KeywordButtonMatrix& matrix, QWidget* parent = nullptr);
    ~KeywordButtonMatrixView() override;

    KeywordButtonMatrix& matrix() const { return *m_matrix; }
    // A button was turned on or off: the matrix holds it as its selected cell, with the modifier
    // flags of the press.
    void setClickHandler(std::function<void()> handler) { m_clicked = std::move(handler); }
    // An item of the custom keyword menu was chosen: its tag.
    void setMenuHandler(std::function<void(std::int32_t tag)> handler) { m_menuChosen = std::move(handler); }
    void setCustomKeywordMenu(const CustomKeywordMenu& menu);
    QMenu* customMenu() const { return m_menu; }

    QRect cellRect(int index) const;
    int cellAtPoint(QPoint point) const;
    int focusedCell() const { return m_focusedCell; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int cellHeight() const;
    void click(int index, std::uint32_t flags);

    foundation::Ref<KeywordButtonMatrix> m_matrix;
    std::function<void()> m_clicked;
    std::function<void(std::int32_t)> m_menuChosen;
    QMenu* m_menu;
    int m_pressedCell = -1;
    std::uint32_t m_pressFlags = 0;
    int m_focusedCell = 0;
};
