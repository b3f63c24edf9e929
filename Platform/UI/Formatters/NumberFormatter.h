#pragma once
// A formatter of numbers: texts shaped by a positive and a negative format ("#,##0.00",
// "-0.00" ...), optional bounds, whole numbers only or fractions too, and the separators it
// writes and reads. Formats: "0" is a digit always shown, "#" a digit shown when needed, the
// decimal and thousands separators mark the fraction and the grouping; other characters before
// or after the number are written as they stand (a unit, a sign). Values are doubles.
#include <optional>

#include "UI/Formatters/Formatter.h"

namespace ui {

class NumberFormatter : public Formatter {
public:
    std::optional<double> minimum() const { return m_minimum; }
    void setMinimum(std::optional<double> minimum) { m_minimum = minimum; }
    std::optional<double> maximum() const { return m_maximum; }
    void setMaximum(std::optional<double> maximum) { m_maximum = maximum; }

    // "positive;zero;negative", or fewer sections: "positive" alone, or "positive;negative".
    void setFormat(const QString& format);
    // Empty: zero is written by the positive format.
    const QString& zeroFormat() const { return m_zeroFormat; }
    void setZeroFormat(const QString& format) { m_zeroFormat = format; }

    const QString& positiveFormat() const { return m_positiveFormat; }
    virtual void setPositiveFormat(const QString& format) { m_positiveFormat = format; }
    // Empty: a negative number is the positive format after a minus sign.
    const QString& negativeFormat() const { return m_negativeFormat; }
    virtual void setNegativeFormat(const QString& format) { m_negativeFormat = format; }

    bool allowsFloats() const { return m_allowsFloats; }
    void setAllowsFloats(bool flag) { m_allowsFloats = flag; }
    const QString& decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(const QString& separator) { m_decimalSeparator = separator; }
    const QString& thousandSeparator() const { return m_thousandSeparator; }
    void setThousandSeparator(const QString& separator) { m_thousandSeparator = separator; }
    // Whether numbers are written grouped (where the format groups) and read with the groups.
    bool hasThousandSeparators() const { return m_hasThousandSeparators; }
    void setHasThousandSeparators(bool flag) { m_hasThousandSeparators = flag; }

    // Numbers only; anything else has no text.
    QString stringForObjectValue(const QVariant& value) const override;
    // The empty text is no value and valid; a text outside the bounds or with a fraction where
    // none is allowed is refused with a description.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;

protected:
    // The separators as single characters (their first), as the formats use them.
    QChar decimalCharacter() const;
    QChar thousandCharacter() const;

private:
    struct Pattern;
    Pattern scan(const QString& format) const;
    QString format(double magnitude, const Pattern& pattern) const;

    std::optional<double> m_minimum;
    std::optional<double> m_maximum;
    QString m_positiveFormat;
    QString m_negativeFormat;
    QString m_zeroFormat;
    bool m_allowsFloats = true;
    QString m_decimalSeparator = QStringLiteral(".");
    QString m_thousandSeparator = QStringLiteral(",");
    bool m_hasThousandSeparators = false;
};

} // namespace ui
