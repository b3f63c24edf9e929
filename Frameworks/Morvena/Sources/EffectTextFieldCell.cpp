#include "Morvena/EffectTextFieldCell.h"

#include <cmath>

#include "Foundation/ThreadKind.h"

namespace {

QChar separatorOf(const QString& separator, QChar fallback)
{
    return separator.isEmpty() ? fallback : separator.front();
}

// Whether the grouping separator at the position groups digits: exactly three digits follow it,
// up to the end of the number, the decimal separator or the next grouping separator.
bool groupsDigits(const QString& text, qsizetype at, QChar group, QChar decimal)
{
    qsizetype digits = 0;
    qsizetype i = at + 1;
    while (i < text.size() && text[i].isDigit()) {
        ++digits;
        ++i;
    }
    const bool ends = i == text.size() || text[i] == group || text[i] == decimal;
    return digits == 3 && ends && at > 0 && text[at - 1].isDigit();
}

} // namespace

// A text being typed as the formatter is to judge it: a grouping separator right after a leading
// zero can only be meant as the decimal separator ("0.5" where the comma is the decimal separator).
QString partialAsMeant(const ui::Formatter& formatter, const QString& text)
{
    const auto* numbers = dynamic_cast<const ui::NumberFormatter*>(&formatter);
    if (!numbers)
        return text;
    const QChar decimal = separatorOf(numbers->decimalSeparator(), u'.');
    const QChar group = separatorOf(numbers->thousandSeparator(), u',');
    const QChar other = decimal == u',' ? QChar(u'.') : QChar(u',');
    QString meant = text;
    if (other != group && !meant.contains(decimal) && meant.count(other) == 1)
        meant.replace(other, decimal);
    const bool leadingZero = meant.startsWith(QString(u'0') + group) || meant.startsWith(QStringLiteral("-0") + group);
    if (leadingZero && !meant.contains(decimal) && meant.count(group) == 1)
        meant.replace(group, decimal);
    return meant;
}

// A minus sign alone starts a number below zero, where the field takes any.
bool startsANegativeNumber(const ui::Formatter& formatter, const QString& text)
{
    const auto* numbers = dynamic_cast<const ui::NumberFormatter*>(&formatter);
    return text == QStringLiteral("-") && numbers && (!numbers->minimum() || *numbers->minimum() < 0.0);
}

QString EffectTextFieldCell::acceptedPartialText(const ui::Formatter& formatter, const QString& text)
{
    MAIN_THREAD;
    QString partial = text;
    while (true) {
        if (startsANegativeNumber(formatter, partial)
            || formatter.isPartialStringValid(partialAsMeant(formatter, partial), nullptr, nullptr))
            return partial;
        if (partial.isEmpty())
            return text;
        partial.chop(1);
    }
}

QString EffectTextFieldCell::normalizedText(const ui::NumberFormatter& formatter, const QString& text)
{
    MAIN_THREAD;
    const QChar decimal = separatorOf(formatter.decimalSeparator(), u'.');
    const QChar group = separatorOf(formatter.thousandSeparator(), u',');
    QString trimmed = text.trimmed();
    const QChar other = decimal == u',' ? QChar(u'.') : QChar(u',');
    // The other common decimal separator, when the locale uses it for nothing, is a decimal separator.
    if (other != group && !trimmed.contains(decimal) && trimmed.count(other) == 1)
        return trimmed.replace(other, decimal);
    if (trimmed.contains(decimal) || !trimmed.contains(group))
        return trimmed;
    bool allGroup = true;
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        if (trimmed[i] == group && !groupsDigits(trimmed, i, group, decimal))
            allGroup = false;
    if (!allGroup && trimmed.count(group) == 1)
        trimmed.replace(group, decimal);
    return trimmed;
}

bool EffectTextFieldCell::canEndEditing(const ui::NumberFormatter& formatter, const QString& text)
{
    MAIN_THREAD;
    const QString normalized = normalizedText(formatter, text);
    return !normalized.isEmpty() && formatter.getObjectValue(nullptr, normalized, nullptr);
}

std::optional<float> EffectTextFieldCell::numberFromText(
    const ui::NumberFormatter& formatter, const QString& text, bool indexed)
{
    MAIN_THREAD;
    const QChar decimal = separatorOf(formatter.decimalSeparator(), u'.');
    const QChar group = separatorOf(formatter.thousandSeparator(), u',');
    QString plain = normalizedText(formatter, text);
    // The grouping separators go, whatever the locale; the decimal separator becomes the point.
    plain.remove(group);
    plain.replace(decimal, u'.');
    bool ok = false;
    double number = plain.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    if (indexed)
        number = std::floor(number);
    return float(number);
}
