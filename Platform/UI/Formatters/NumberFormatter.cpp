/*
 * Writes and reads doubles through format strings that scan breaks into a Pattern. Writing picks
 * the zero, negative or positive format and passes on a magnitude without its sign; reading strips
 * the literals of the negative or positive format, then rebuilds the number with a dot as its
 * decimal mark. Formats are scanned anew at each use, so changed separators take effect at once.
 * The bounds and the ban on fractions apply only to reading.
 */
#include "UI/Formatters/NumberFormatter.h"

#include <cmath>

#include <QStringList>

namespace ui {

struct NumberFormatter::Pattern {
    QString prefix;
    QString suffix;
    int minimumIntegerDigits = 1;
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    bool groups = false;
    // An empty format writes numbers in their shortest exact form.
    bool general = true;
};

QChar NumberFormatter::decimalCharacter() const
{
    return m_decimalSeparator.isEmpty() ? QChar(u'.') : m_decimalSeparator.front();
}

QChar NumberFormatter::thousandCharacter() const
{
    return m_thousandSeparator.isEmpty() ? QChar(u',') : m_thousandSeparator.front();
}

NumberFormatter::Pattern NumberFormatter::scan(const QString& format) const
{
    Pattern pattern;
    const QChar decimal = decimalCharacter();
    const QChar thousand = thousandCharacter();
    auto isNumberCharacter = [&](QChar c) { return c == u'#' || c == u'0' || c == decimal || c == thousand; };
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (isNumberCharacter(format[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Without number characters the whole format is a prefix and the pattern stays general.
    if (first < 0) {
        pattern.prefix = format;
        return pattern;
    }
    pattern.general = false;
    pattern.prefix = format.left(first);
    pattern.suffix = format.mid(last + 1);
    int zeros = 0;
    bool fraction = false;
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = format[i];
        if (c == decimal) {
            fraction = true;
        } else if (c == thousand) {
            pattern.groups = true;
        } else if (fraction) {
            pattern.maximumFractionDigits += 1;
            if (c == u'0')
                pattern.minimumFractionDigits += 1;
        } else if (c == u'0') {
            ++zeros;
        }
    }
    pattern.minimumIntegerDigits = std::max(zeros, 1);
    return pattern;
}

QString NumberFormatter::format(double magnitude, const Pattern& pattern) const
{
    QString digits;
    if (pattern.general) {
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
        digits = QString::number(magnitude, 'g', 15);
        digits.replace(u'.', decimalCharacter());
        return pattern.prefix + digits;
    }
    digits = QString::number(magnitude, 'f', pattern.maximumFractionDigits);
    QString integer = digits.section(u'.', 0, 0);
    QString fraction = digits.section(u'.', 1, 1);
    // Rounding went to the maximum; zeros now go until the minimum is left. Under "0.0##", 2.5 is
    // first 2.500, then 2.5.
    while (fraction.size() > pattern.minimumFractionDigits && fraction.endsWith(u'0'))
        fraction.chop(1);
    while (integer.size() < pattern.minimumIntegerDigits)
        integer.prepend(u'0');
    if (pattern.groups && m_hasThousandSeparators) {
        // Works from the right so that an insertion does not shift the places still to come:
        // 1234567 is split at 4, then at 1, giving 1,234,567.
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, thousandCharacter());
    }
    QString text = pattern.prefix + integer;
    if (!fraction.isEmpty())
        text += decimalCharacter() + fraction;
    return text + pattern.suffix;
}

// Sections that are absent become empty formats, so nothing of the earlier format remains. The
// virtual setters are used, so a subclass's overrides see the change.
void NumberFormatter::setFormat(const QString& format)
{
    const QStringList sections = format.split(u';');
    setPositiveFormat(sections.value(0));
    if (sections.size() == 2) {
        setZeroFormat(QString());
        setNegativeFormat(sections[1]);
    } else {
        setZeroFormat(sections.value(1));
        setNegativeFormat(sections.value(2));
    }
}

QString NumberFormatter::stringForObjectValue(const QVariant& value) const
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (!isNumber || value.typeId() == QMetaType::QString || !std::isfinite(number))
        return QString();
    if (number == 0.0 && !m_zeroFormat.isEmpty())
        return format(0.0, scan(m_zeroFormat));
    // The negative format gets the magnitude and must bring its own sign: -5 under "(0)" is
    // written (5).
    if (number < 0.0 && !m_negativeFormat.isEmpty())
        return format(-number, scan(m_negativeFormat));
    const QString text = format(std::fabs(number), scan(m_positiveFormat));
    return number < 0.0 ? QStringLiteral("-") + text : text;
}

bool NumberFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const
{
    auto refuse = [&](const char* why) {
        if (errorDescription)
            *errorDescription = QString::fromLatin1(why);
        return false;
    };
    QString text = string.trimmed();
    if (text.isEmpty()) {
        if (value)
            *value = QVariant();
        return true;
    }
    // The literal characters of the formats (a unit, brackets, a sign) may be typed or left out.
    bool negative = false;
    // Removes prefix and suffix together or not at all. A format without literals answers false;
    // otherwise any text would pass as negative. The size test keeps the two from overlapping in a
    // short text.
    auto strip = [&](const QString& format) {
        const Pattern pattern = scan(format);
        if (pattern.prefix.isEmpty() && pattern.suffix.isEmpty())
            return false;
        if (!text.startsWith(pattern.prefix) || !text.endsWith(pattern.suffix)
            || text.size() < pattern.prefix.size() + pattern.suffix.size())
            return false;
        text = text.mid(pattern.prefix.size(), text.size() - pattern.prefix.size() - pattern.suffix.size()).trimmed();
        return true;
    };
    if (!m_negativeFormat.isEmpty() && strip(m_negativeFormat))
        negative = true;
    else
        strip(m_positiveFormat);
    // Checked after stripping, so "-5 kg" under the positive format "0 kg" still reads as -5.
    if (!negative && text.startsWith(u'-')) {
        negative = true;
        text.remove(0, 1);
    }

    const QChar decimal = decimalCharacter();
    QString plain;
    bool hasDigit = false;
    bool hasDecimal = false;
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128) {
            plain += c;
            hasDigit = true;
        } else if (c == decimal && !hasDecimal) {
            plain += u'.';
            // Group positions are not checked: with grouping on, "12,34" reads as 1234.
            hasDecimal = true;
        } else if (c == thousandCharacter() && m_hasThousandSeparators && !hasDecimal) {
            continue;
        } else {
            return refuse("Invalid number");
        }
    }
    if (!hasDigit)
        return refuse("Invalid number");
    // The separator alone decides, so "5." is refused too when fractions are not allowed.
    if (hasDecimal && !m_allowsFloats)
        return refuse("Floating point numbers are not allowed");
    if (plain.startsWith(u'.'))
        plain.prepend(u'0');
    if (plain.endsWith(u'.'))
        plain.append(u'0');
    double number = plain.toDouble();
    if (negative)
        number = -number;
    // The bounds are inclusive and compared with the signed number; a refusal leaves the value
    // output untouched.
    if (m_minimum && number < *m_minimum)
        return refuse("Minimum exceeded");
    if (m_maximum && number > *m_maximum)
        return refuse("Maximum exceeded");
    if (value)
        *value = QVariant(number);
    if (errorDescription)
        *errorDescription = QString();
    return true;
}

} // namespace ui
