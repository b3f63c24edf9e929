#pragma once
// The themed text field: the toolkit's text field in the font and height of this product's
// windows.
#include "UI/Controls/TextField.h"

class NSDrvTextField : public ui::TextField {
public:
    explicit NSDrvTextField(QWidget* parent = nullptr);
};
