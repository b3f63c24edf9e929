#pragma once
// The number field of the effect parameter cell: how a number typed into it is judged while it is
// typed, when the edit may end, and which number it stands for. The field's formatter writes and
// reads numbers with the separators of the user's locale; a number typed with the other common
// decimal separator still reads as the user meant it. Main thread only.
#include <optional>

#include <QString>

#include "UI/Formatters/NumberFormatter.h"

class EffectTextFieldCell {
public:
    // The typed text shortened from its end, one character at a time, until the formatter accepts
    // it as a text being typed; the text as typed when not even the empty text is accepted. A
    // separator right after a leading zero is taken for the decimal separator, and a minus sign
    // alone starts a number where the field takes numbers below zero.
    static QString acceptedPartialText(const ui::Formatter& formatter, const QString& text);
    // The text as the formatter reads it: grouping separators that group nothing (a comma before
    // fewer than three digits in "0,5", a point in "2.25" where the comma is the decimal separator)
    // taken for the decimal separator of the locale.
    static QString normalizedText(const ui::NumberFormatter& formatter, const QString& text);
    // Whether the edit may end: the whole text is a number the formatter accepts.
    static bool canEndEditing(const ui::NumberFormatter& formatter, const QString& text);
    // The number the text stands for, without its grouping separators, rounded down to a whole
    // number for an indexed parameter; nothing for a text that is no number.
    static std::optional<float> numberFromText(const ui::NumberFormatter& formatter, const QString& text, bool indexed);
};
