/*
 * Lets a number formatter take over the three conversions of QSpinBox: judging typed text, writing
 * the value and reading the text back. Without a formatter each falls back to QSpinBox, and
 * editing keys are offered to TextField first.
 */
#include "UI/Controls/StepperField.h"

#include <algorithm>
#include <cmath>

#include <QLineEdit>

#include "UI/Controls/TextField.h"

namespace ui {

StepperField::StepperField(QWidget* parent)
    : QSpinBox(parent)
{
}

bool StepperField::event(QEvent* event)
{
    if (lineEdit() && TextField::handleEditingKey(event, *lineEdit(), *this))
        return true;
    return QSpinBox::event(event);
}

void StepperField::setFormatter(foundation::Ref<NumberFormatter> formatter)
{
    m_formatter = std::move(formatter);
    // The value has not changed, so the text must be rewritten here to show the new format.
    lineEdit()->setText(textFromValue(value()));
}

QValidator::State StepperField::validate(QString& input, int& position) const
{
    if (!m_formatter)
        return QSpinBox::validate(input, position);
    QString replacement;
    // Invalid makes the spin box refuse the keystroke; Intermediate lets typing go on.
    if (!m_formatter->isPartialStringValid(input, &replacement, nullptr))
        return QValidator::Invalid;
    QVariant number;
    if (!m_formatter->getObjectValue(&number, input, nullptr) || !number.isValid())
        return QValidator::Intermediate;
    // With bounds 1 to 10, "7" is acceptable, while "2.5" and "12" stay intermediate.
    const double read = number.toDouble();
    // Within the formatter's bounds but outside the stepper's, or a fraction: not a value yet.
    if (read != std::floor(read) || read < minimum() || read > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

QString StepperField::textFromValue(int value) const
{
    if (!m_formatter)
        return QSpinBox::textFromValue(value);
    return m_formatter->stringForObjectValue(QVariant(static_cast<double>(value)));
}

int StepperField::valueFromText(const QString& text) const
{
    if (!m_formatter)
        return QSpinBox::valueFromText(text);
    QVariant number;
    // Text that cannot be read keeps the current value.
    if (!m_formatter->getObjectValue(&number, text, nullptr) || !number.isValid())
        return value();
    // Clamping comes before rounding, so a huge number cannot overflow the int: with bounds 1 to
    // 10, 12 gives 10 and 2.6 gives 3.
    return static_cast<int>(std::lround(std::clamp(number.toDouble(), double(minimum()), double(maximum()))));
}

} // namespace ui
