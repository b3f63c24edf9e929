/*
 * Applies a size 13 system font and a minimum height of 22.
 */
#include "Dravune/NSDrvTextField.h"

#include "UI/Drawing/Fonts.h"

NSDrvTextField::NSDrvTextField(QWidget* parent)
    : ui::TextField(parent)
{
    setFont(ui::Fonts::systemFont(13.0f));
    setMinimumHeight(22);
}
