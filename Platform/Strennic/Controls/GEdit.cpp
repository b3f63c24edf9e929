/*
 * Lets the user type a replacement for element 0's value. The typed text lives in m_edit, apart
 * from the value, and m_bEditing decides which of the two Draw shows. The first character or
 * Backspace starts an edit with an empty buffer, and later keys change it. Commit parses the
 * buffer through the element's GValue and moves the element with StepTo, while Cancel drops it.
 */
#include "Strennic/Controls/GEdit.h"

#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Drawing/GTextPainter.h"

#include <QFontMetricsF>
#include <QPainter>

GEdit::GEdit(GView* parent, const TInfo& info)
    : GControl(parent, info)
{
}

bool GEdit::Commit()
{
    if (!m_bEditing)
        return false;
    // Cleared before the parse, so a text that fails also ends the edit and the old value shows
    // again.
    m_bEditing = false;
    Redraw();
    long position = 0;
    GValue* value = GetControlPtr(0);
    if (m_edit.empty() || !value || !value->ParseText(m_edit.c_str(), position))
        return false;
    // True means the text was parsed, even if StepTo finds the position unchanged.
    StepTo(0, position);
    return true;
}

void GEdit::Cancel()
{
    m_bEditing = false;
    m_edit.clear();
    Redraw();
}

bool GEdit::MouseDown(const GGeoPoint<long>&, long)
{
    // A click gives the field the keyboard; typing then replaces the value.
    return IsTracking();
}

bool GEdit::KeyDown(long character, long modifiers)
{
    switch (character) {
    case GEventRecord::kReturnChar:
    case GEventRecord::kEnterChar:
        if (m_bEditing)
            Commit();
        return true;
    case GEventRecord::kEscapeChar:
        // With no edit to drop, Escape is left to the caller.
        if (!m_bEditing)
            return false;
        Cancel();
        return true;
    case GEventRecord::kBackspaceChar:
    case GEventRecord::kDeleteChar:
        if (!m_bEditing) {
            m_bEditing = true;
            m_edit.clear();
        } else if (!m_edit.empty()) {
            m_edit.pop_back();
        }
        Redraw();
        return true;
    default:
        break;
    }
    // Only printable ASCII gets in, so each character is one byte and pop_back removes a whole
    // one.
    if (character >= 0x20 && character < 0x7F) {
        if (!m_bEditing) {
            m_bEditing = true;
            m_edit.clear();
        }
        // Once the buffer is full, further characters are swallowed without effect.
        if (m_edit.size() < kMaxLength)
            m_edit.push_back(static_cast<char>(character));
        Redraw();
        return true;
    }
    // Other keys are held back during an edit, so the base class cannot move the value beneath the
    // typed text.
    return m_bEditing ? true : GControl::KeyDown(character, modifiers);
}

void GEdit::FocusChanged(bool focused)
{
    // Leaving a field keeps what was there: only Return takes a typed text.
    if (!focused && m_bEditing)
        Cancel();
    Redraw();
}

void GEdit::Draw(QPainter& painter)
{
    const QRectF field(0, 0, GetFrame().Width(), GetFrame().Height());
    if (m_bEditing) {
        painter.fillRect(field, QColor(0x10, 0x12, 0x15, 230));
        GDrawFieldText(painter, field, m_edit, "", *m_pFont, m_fSize, m_textColour, m_lAlignment);
        // Caret after the text.
        const QFontMetricsF metrics(
            m_pFont->ToQFont(GLayOutFieldText(field, m_edit, "", *m_pFont, m_fSize, m_lAlignment).size));
        const qreal w = metrics.horizontalAdvance(QString::fromStdString(m_edit));
        // Alignment 3 centres the text: in a field 40 wide, text 20 wide ends at 20 + 10 = 30, and
        // the caret lands at 31.
        qreal x = m_lAlignment == 2 ? field.right() - 2 : (m_lAlignment == 3 ? field.center().x() + w / 2 : 1 + w);
        x = std::min(x + 1, field.right() - 1);
        painter.setPen(QPen(m_textColour.ToQColor(), 1.0));
        painter.drawLine(QPointF(x, 1), QPointF(x, field.bottom() - 1));
        return;
    }
    GDrawFieldText(
        painter, field, GetControlValueText(0), GetControlUnitText(0), *m_pFont, m_fSize, m_textColour, m_lAlignment);
}
