#pragma once
// The window's background: the theme's brushed-metal atom laid in columns 545 wide across the
// view, over the window colour where the theme has no such atom.
#include <vector>

#include <QWidget>

class ZTMetalView : public QWidget {
public:
    static constexpr int kColumnWidth = 545;
    static constexpr unsigned kMetalAtom = 0x130100;

    explicit ZTMetalView(QWidget* parent = nullptr);
    // The left edges of the columns that cover a width.
    static std::vector<int> columnOrigins(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};
