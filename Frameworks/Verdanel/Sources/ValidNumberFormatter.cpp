/*
 * Judges a number while it is being typed. The setters turn formats and bounds into character
 * counts, and isPartialStringValid combines these with isValidPositive, the inherited
 * getObjectValue and a look at whether further digits could still bring the value into range. Its
 * checks run in a fixed order, and a later one may overturn an earlier answer, so moving one
 * changes what can be typed.
 */
#include "Verdanel/ValidNumberFormatter.h"

#include <algorithm>
#include <cmath>

#include "UI/Desktop/SystemBeep.h"

namespace {

// A double has at most this many digits before its decimal point.
constexpr std::uint32_t kLongestWholePart = 309;

} // namespace

std::uint32_t ValidNumberFormatter::textLengthOfBound(double value)
{
    // Zero has no logarithm and NaN no digits, so both count as one character.
    if (value == 0.0 || std::isnan(value))
        return 1;
    std::uint32_t digits = kLongestWholePart;
    // For 250, log10 is about 2.4, and adding 1 and rounding down gives 3 digits; -250 takes 4
    // characters with its sign. An infinite bound keeps the longest whole part.
    if (std::isfinite(value))
        digits = static_cast<std::uint32_t>(std::floor(std::fabs(std::log10(std::fabs(value))) + 1.0));
    return value > 0.0 ? digits : digits + 1;
}

void ValidNumberFormatter::setMinimumFromDouble(double value)
{
    setMinimum(value);
    m_maxLengthForMinimumValue = textLengthOfBound(value);
}

void ValidNumberFormatter::setMaximumFromDouble(double value)
{
    setMaximum(value);
    m_maxLengthForMaximumValue = textLengthOfBound(value);
}

// Counts the places of one format. With "." and "," as separators and grouping on, "#,##0.00"
// gives 4 whole places, 2 decimals and a length of 7, the comma being left out.
ValidNumberDescription ValidNumberFormatter::describeFormat(const QString& format) const
{
    ValidNumberDescription description;
    bool fractional = false;
    for (const QChar c : format) {
        if (c == u'#' || c == u'0') {
            if (fractional)
                ++description.maxFractional;
            else
                ++description.maxInteger;
            ++description.maxLength;
        } else if (c == decimalCharacter()) {
            fractional = true;
            ++description.maxLength;
        } else if (c == thousandCharacter() && hasThousandSeparators()) {
            continue;
        } else {
            ++description.maxLength;
        }
    }
    return description;
}

void ValidNumberFormatter::setNegativeFormat(const QString& format)
{
    NumberFormatter::setNegativeFormat(format);
    m_negative = describeFormat(negativeFormat());
    // Only ever raises the length, so a short format cannot cut off a bound that needs more
    // characters.
    m_maxLengthForMinimumValue = std::max(m_maxLengthForMinimumValue, m_negative.maxLength);
}

void ValidNumberFormatter::setPositiveFormat(const QString& format)
{
    NumberFormatter::setPositiveFormat(format);
    m_positive = describeFormat(positiveFormat());
    m_maxLengthForMaximumValue = std::max(m_maxLengthForMaximumValue, m_positive.maxLength);
}

// Reads the text once and fills all three flags even when it is malformed, because the caller uses
// them either way. "-0.00" is well formed, not positive, not an integer, and zero; a lone "-" has
// no digits and returns false.
bool ValidNumberFormatter::isValidPositive(const QString& text, bool* positive, bool* integer, bool* zero) const
{
    const QChar decimal = decimalCharacter();
    const QChar thousand = thousandCharacter();
    bool digits = false;
    bool onlyZeros = true;
    bool decimals = false;
    bool wellFormed = !text.isEmpty();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            onlyZeros = onlyZeros && c == u'0';
        } else if ((c == u'-' || c == u'+') && i == 0) {
            // A plus sign is what formats of signed values (gains) show before positive numbers.
            continue;
        } else if (c == decimal) {
            wellFormed = wellFormed && !decimals;
            // From here on a grouping separator makes the text malformed, as does one before the
            // first digit.
            decimals = true;
        } else if (c == thousand && hasThousandSeparators() && !decimals && digits) {
            continue;
        } else {
            wellFormed = false;
        }
    }
    *positive = !text.startsWith(u'-');
    *integer = !decimals;
    *zero = digits && onlyZeros;
    return wellFormed && digits;
}

bool ValidNumberFormatter::isPartialStringValid(
    const QString& partial, QString* newString, QString* errorDescription) const
{
    if (newString)
        *newString = QString();
    const qsizetype length = partial.size();
    if (length == 0)
        return true;

    // An unset bound counts as 0 in the checks below.
    const double minimumValue = minimum().value_or(0.0);
    const double maximumValue = maximum().value_or(0.0);
    qsizetype allowedLength = std::max(m_maxLengthForMinimumValue, m_maxLengthForMaximumValue);
    QString description;
    // The first answer comes from the ordinary conversion; the checks that follow may reverse it
    // in either direction.
    bool ok = getObjectValue(nullptr, partial, &description);
    bool failed = false;
    bool hasDecimal = false;
    qsizetype decimalAt = -1;

    bool positive = false;
    bool integer = false;
    bool zero = false;
    const bool valid = isValidPositive(partial, &positive, &integer, &zero);
    if (allowsFloats()) {
        // Room for the decimals and their separator: bounds of -50 and 1000 take 3 and 4
        // characters, so with two decimals 4 + 2 + 1 = 7 are allowed.
        allowedLength += std::max(m_negative.maxFractional, m_positive.maxFractional) + 1;
        if (!integer) {
            decimalAt = partial.indexOf(decimalCharacter());
            hasDecimal = decimalAt >= 0;
        }
    }
    if (!valid)
        positive = !partial.startsWith(u'-');

    // Setting failed as well as ok matters: it skips the range check below, which could otherwise
    // accept the text again.
    auto refuse = [&](const char* why) {
        ok = false;
        failed = true;
        description = QString::fromLatin1(why);
    };
    if (allowsFloats() && hasDecimal) {
        const ValidNumberDescription& format = positive ? m_positive : m_negative;
        // With two decimals allowed, "1.255" has 5 - 1 - 1 = 3 after the separator and is refused.
        if (length - decimalAt - 1 > static_cast<qsizetype>(format.maxFractional))
            refuse("Too many positive decimal digits");
    }
    // Zero is spared, so "-0" does not fail here.
    if (minimumValue > 0.0 && !positive && valid && !zero)
        refuse("min > 0 & not positive");
    if (length == 1 && (minimumValue > 1.0 || maximumValue < 0.0) && partial == QStringLiteral("0"))
        refuse("len=1, leading 0");
    if (!allowsFloats() && !integer)
        refuse("floats not allowed");

    // Only a text with room left is judged by what it may become; at full length the conversion's
    // answer stands.
    if (valid && !failed && length < allowedLength) {
        QString plain = partial;
        plain.remove(thousandCharacter());
        plain.replace(decimalCharacter(), u'.');
        if (plain.endsWith(u'.'))
            plain.append(u'0');
        if (plain.startsWith(u'.') || plain.startsWith(QStringLiteral("-.")))
            plain.insert(plain.indexOf(u'.'), u'0');
        const double value = plain.toDouble();
        // A whole number below the minimum passes for now, since more digits may lift it: with
        // bounds 20 and 200, "3" can still become 30.
        if (value <= maximumValue && (integer || value >= minimumValue || zero || hasDecimal)) {
            ok = true;
            description = QStringLiteral("OK short string");
        }
        // With bounds 50 and 60, "7" is refused because it is below 50 and 70 would already exceed
        // 60, while "5" can still become 50.
        if (positive) {
            // One more digit would overshoot the maximum while the value is still below the minimum.
            if (value < minimumValue && 10.0 * value > maximumValue) {
                ok = false;
                description = QStringLiteral("next char for partial will be out of range - POS");
            }
        } else if (value < minimumValue && !zero) {
            // More digits only take a negative number further down, so "-60" can never return to a
            // minimum of -50.
            ok = false;
            description = QStringLiteral("next char for partial will be out of range - NEG");
        }
    }

    // A lone separator has no digits and so is not well formed, yet it can begin ".5".
    if (!ok && length == 1 && allowsFloats() && minimumValue > 0.0 && maximumValue > 0.0
        && partial.front() == decimalCharacter()) {
        ok = true;
        description = QStringLiteral("OK decimal for fractions");
    }
    if (ok) {
        // Stops "00" while leaving "0" and "0.0" alone.
        if (zero && length > 1 && integer && positive) {
            ok = false;
            description = QStringLiteral("too many zeros");
        } else {
            if (length > allowedLength) {
                ok = false;
                description = QStringLiteral("Number Too Long");
            }
            // Even if the conversion took a malformed text, it is refused here once longer than
            // one character, unless its only digits are zeros.
            if (!valid && !zero && length > 1) {
                ok = false;
                description = QStringLiteral("Invalid number");
            }
        }
    }
    // A negative number is typed from its sign: the sign alone, or with the decimal separator,
    // is a start that the value check at the end of editing still refuses.
    const bool startsNegative = partial == QStringLiteral("-")
        || (allowsFloats() && m_negative.maxFractional > 0 && partial == QStringLiteral("-") + decimalCharacter());
    if (!ok && startsNegative && minimum() && minimumValue < 0.0) {
        ok = true;
        description = QStringLiteral("OK sign of a negative number");
    }
    // The beep waits until here because a text refused earlier may have been accepted since.
    if (!ok)
        ui::SystemBeep::beep();
    // Accepted texts can carry a description too, such as "OK short string", so a filled one does
    // not mean refusal.
    if (errorDescription)
        *errorDescription = description;
    return ok;
}
