#pragma once
// A whole-number field with its stepper: the arrows step the value within the stepper's
// bounds, and with a number formatter set, what is typed is judged keystroke by keystroke by
// the formatter, the value is written by it and the text read by it. Undo, redo and Escape
// behave as in a text field (TextField).
#include <QSpinBox>

#include "Foundation/Ref.h"
#include "UI/Formatters/NumberFormatter.h"

namespace ui {

class StepperField : public QSpinBox {
    Q_OBJECT
public:
    explicit StepperField(QWidget* parent = nullptr);

    NumberFormatter* formatter() const { return m_formatter.get(); }
    // Shows the value anew through the formatter.
    void setFormatter(foundation::Ref<NumberFormatter> formatter);

    QValidator::State validate(QString& input, int& position) const override;
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;

protected:
    // Undo, redo and Escape as in a text field.
    bool event(QEvent* event) override;

private:
    foundation::Ref<NumberFormatter> m_formatter;
};

} // namespace ui
