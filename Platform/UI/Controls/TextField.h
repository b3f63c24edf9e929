#pragma once
// A one-line text field with an optional formatter. Each user edit is first shown to the
// formatter's keystroke check, and a refused edit is taken back (text and cursor as before).
// Return, or leaving the field, ends editing: the text becomes the field's value when the
// formatter reads it, is shown again as the formatter writes that value, and the field sends
// its action; a text the formatter cannot read beeps
// and, on leaving, gives way to the value's own text again.
// Undo and redo take back the field's own typing while it has some; otherwise they are the
// window's (the document's undo). Escape releases the field, ending its editing.
#include <QLineEdit>
#include <QVariant>

#include "Foundation/Ref.h"
#include "UI/Formatters/Formatter.h"

namespace ui {

class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    Formatter* formatter() const { return m_formatter.get(); }
    void setFormatter(foundation::Ref<Formatter> formatter);

    // The value of the last editing that ended well, or the one set.
    const QVariant& objectValue() const { return m_objectValue; }
    // Shows the value through the formatter.
    void setObjectValue(const QVariant& value);
    void setStringValue(const QString& string) { setObjectValue(QVariant(string)); }

    // Ends editing now; answers whether the text was taken as the value.
    bool validateEditing();

    // For fields that keep their text in a line editor of their own (steppers): answers whether
    // the event was a shortcut override or an Escape that the field handled as above.
    static bool handleEditingKey(QEvent* event, QLineEdit& editor, QWidget& field);

signals:
    void triggered(ui::TextField* sender);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString textForValue(const QVariant& value) const;
    void userEdited();
    void trackCursor();

    foundation::Ref<Formatter> m_formatter;
    QVariant m_objectValue;
    QString m_acceptedText;
    int m_acceptedCursor = 0;
    bool m_reverting = false;
};

} // namespace ui
