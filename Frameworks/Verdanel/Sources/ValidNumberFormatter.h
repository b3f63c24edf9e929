#pragma once
// A number formatter that refuses, keystroke by keystroke, what cannot become a number inside
// its bounds and formats: too many digits, too many decimals, a leading zero that can never
// reach the minimum, a minus sign where only positive numbers fit, a fraction where only whole
// numbers are allowed. Every refusal beeps and says why. Set the format first, then the
// minimum, then the maximum: bounds set after a format replace the lengths it set, a format
// set after the bounds only raises them.
#include <cstdint>

#include "UI/Formatters/NumberFormatter.h"

// What a format can show: its characters (digits, decimal separator, literal characters; not
// the thousands separator), and its digit places before and after the decimal separator.
struct ValidNumberDescription {
    std::uint32_t maxLength = 0;
    std::uint32_t maxInteger = 0;
    std::uint32_t maxFractional = 0;
};

class ValidNumberFormatter : public ui::NumberFormatter {
public:
    void setMinimumFromDouble(double value);
    void setMaximumFromDouble(double value);
    void setNegativeFormat(const QString& format) override;
    void setPositiveFormat(const QString& format) override;

    // Never proposes a replacement; describes its answer, refusals included.
    bool isPartialStringValid(const QString& partial, QString* newString, QString* errorDescription) const override;

    std::uint32_t maxLengthForMinimumValue() const { return m_maxLengthForMinimumValue; }
    std::uint32_t maxLengthForMaximumValue() const { return m_maxLengthForMaximumValue; }
    const ValidNumberDescription& negativeDescription() const { return m_negative; }
    const ValidNumberDescription& positiveDescription() const { return m_positive; }

    // The characters a bound takes: its digits before the decimal separator (at least 1), and
    // one more for the minus sign of a negative bound.
    static std::uint32_t textLengthOfBound(double value);
    ValidNumberDescription describeFormat(const QString& format) const;
    // Whether the text is a whole, well-formed number (an optional sign, digits with the
    // grouping separator where grouping is used, at most one decimal separator); and, for any
    // text: positive (no minus sign), integer (no decimal separator) and zero (digits, all 0).
    bool isValidPositive(const QString& text, bool* positive, bool* integer, bool* zero) const;

private:
    std::uint32_t m_maxLengthForMinimumValue = 0;
    std::uint32_t m_maxLengthForMaximumValue = 0;
    ValidNumberDescription m_negative;
    ValidNumberDescription m_positive;
};
