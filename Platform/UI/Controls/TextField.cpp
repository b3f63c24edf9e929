/*
 * Checks typing against a formatter and turns finished text into a value. Each user edit goes to
 * userEdited, which keeps it or restores the last accepted text and cursor. Return and loss of
 * focus lead to validateEditing, which alone takes the typed text as the value and emits
 * triggered. QLineEdit's modified flag ties these together: it marks text typed but not yet
 * validated.
 */
#include "UI/Controls/TextField.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "UI/Desktop/SystemBeep.h"

namespace ui {

TextField::TextField(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    // Text set by code stands as it is.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // User edits set the modified flag and are judged in userEdited instead; setText from code
        // clears it.
        if (!m_reverting && !isModified())
            m_acceptedText = text();
    });
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { trackCursor(); });
    connect(this, &QLineEdit::returnPressed, this, [this] { validateEditing(); });
}

// Shows the current value again in the new format; text typed but not validated is lost.
void TextField::setFormatter(foundation::Ref<Formatter> formatter)
{
    m_formatter = std::move(formatter);
    setObjectValue(m_objectValue);
}

QString TextField::textForValue(const QVariant& value) const
{
    if (m_formatter) {
        const QString text = m_formatter->stringForObjectValue(value);
        if (!text.isNull())
            return text;
    }
    return value.toString();
}

void TextField::setObjectValue(const QVariant& value)
{
    m_objectValue = value;
    m_acceptedText = textForValue(value);
    setText(m_acceptedText);
    setModified(false);
    m_acceptedCursor = cursorPosition();
}

// Remembers the cursor only while the accepted text is showing, so the position a refused edit
// leaves behind does not replace the one to restore.
void TextField::trackCursor()
{
    if (!m_reverting && text() == m_acceptedText)
        m_acceptedCursor = cursorPosition();
}

void TextField::userEdited()
{
    if (!m_formatter) {
        m_acceptedText = text();
        return;
    }
    QString proposal;
    if (m_formatter->isPartialStringValid(text(), &proposal, nullptr)) {
        if (!proposal.isNull() && proposal != text()) {
            m_reverting = true;
            setText(proposal);
            // setText clears the modified flag; without setting it again, leaving the field would
            // skip validation and lose the typing.
            setModified(true);
            m_reverting = false;
        }
        m_acceptedText = text();
        m_acceptedCursor = cursorPosition();
        return;
    }
    const int cursor = m_acceptedCursor;
    m_reverting = true;
    setText(m_acceptedText);
    setModified(true);
    setCursorPosition(cursor);
    m_reverting = false;
}

bool TextField::validateEditing()
{
    // Without a formatter the text itself becomes the value.
    QVariant value(text());
    if (m_formatter && !m_formatter->getObjectValue(&value, text(), nullptr)) {
        SystemBeep::beep();
        return false;
    }
    m_objectValue = value;
    // The value is shown as the formatter writes it ("-6" becomes "-6.00").
    if (m_formatter) {
        const QString shown = m_formatter->stringForObjectValue(value);
        if (!shown.isNull() && shown != text()) {
            m_acceptedText = shown;
            setText(shown);
        }
    }
    // Marks the text as settled, so leaving the field after Return does not validate and emit a
    // second time.
    setModified(false);
    emit triggered(this);
    return true;
}

bool TextField::handleEditingKey(QEvent* event, QLineEdit& editor, QWidget& field)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        if (event->type() == QEvent::KeyPress)
            field.clearFocus();
        // Accepting the shortcut override makes Qt deliver Escape as an ordinary key press instead
        // of firing a window shortcut; that press then clears the focus, which ends editing
        // through focusOutEvent.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const bool undo = key->matches(QKeySequence::Undo) && !editor.isUndoAvailable();
    const bool redo = key->matches(QKeySequence::Redo) && !editor.isRedoAvailable();
    if (!undo && !redo)
        return false;
    // Not overridden: the window's Undo or Redo item takes the key.
    event->ignore();
    return true;
}

bool TextField::event(QEvent* event)
{
    if (handleEditingKey(event, *this, *this))
        return true;
    return QLineEdit::event(event);
}

void TextField::keyPressEvent(QKeyEvent* event)
{
    if (handleEditingKey(event, *this, *this))
        return;
    QLineEdit::keyPressEvent(event);
}

void TextField::focusOutEvent(QFocusEvent* event)
{
    // Switching windows or opening a popup such as the context menu is only a pause, so half-typed
    // text stays unjudged.
    const bool endsEditing = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (endsEditing && isModified() && !validateEditing())
        setObjectValue(m_objectValue);
    QLineEdit::focusOutEvent(event);
}

} // namespace ui
