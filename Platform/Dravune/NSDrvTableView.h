#pragma once
// The themed table view: the toolkit's table with the desktop look of this product's windows:
// rows 20 high in alternating shades, the selection in the theme's highlight, column titles in
// the list font, no grid lines.
#include "UI/Controls/TableView.h"

class NSDrvTableView : public ui::TableView {
public:
    static constexpr float kDefaultRowHeight = 20.0f;

    explicit NSDrvTableView(QWidget* parent = nullptr);
};
