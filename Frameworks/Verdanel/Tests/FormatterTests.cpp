// The keystroke checks of the number, beat and time formatters, with the descriptions they
// give, and the beeps of every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "Foundation/Ref.h"
#include "UI/Desktop/SystemBeep.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/ValidBeatFormatter.h"
#include "Verdanel/ValidNumberFormatter.h"
#include "Verdanel/ValidTimeFormatter.h"

using foundation::Ref;

namespace {

// Replaces the process-wide beep handler for as long as it lives and puts the earlier one back
// when it goes, so counters can nest. The handler holds a pointer to this object, so a counter has
// to stay where it was made.
class BeepCounter {
public:
    BeepCounter()
        : m_previous(ui::SystemBeep::setHandler([this] { ++m_beeps; }))
    {
    }
    ~BeepCounter() { ui::SystemBeep::setHandler(m_previous); }
    int beeps() const { return m_beeps; }

private:
    // Declared before m_previous because members are initialised in this order: the count is
    // already zero when the constructor installs the handler that raises it.
    int m_beeps = 0;
    std::function<void()> m_previous;
};

// One set-up for formatterWith. A bound without a value is never set on the formatter, and an
// empty format leaves the formatter's own in place.
struct Bounds {
    Bounds(std::optional<double> least, std::optional<double> most, bool fractions = false, QString positive = {},
        QString negative = {})
        : minimum(least)
        , maximum(most)
        , floats(fractions)
        , positiveFormat(std::move(positive))
        , negativeFormat(std::move(negative))
    {
    }
    std::optional<double> minimum;
    std::optional<double> maximum;
    bool floats = false;
    QString positiveFormat;
    QString negativeFormat;
};

// As the applications set a formatter up: formats first, then the minimum, then the maximum.
Ref<ValidNumberFormatter> formatterWith(const Bounds& bounds)
{
    Ref<ValidNumberFormatter> formatter(new ValidNumberFormatter);
    formatter->setAllowsFloats(bounds.floats);
    if (!bounds.negativeFormat.isEmpty())
        formatter->setNegativeFormat(bounds.negativeFormat);
    if (!bounds.positiveFormat.isEmpty())
        formatter->setPositiveFormat(bounds.positiveFormat);
    // The bounds have to follow the formats. A bound replaces the length that a format gave, while
    // a format set later can only raise it, so the other order would leave other length limits.
    if (bounds.minimum)
        formatter->setMinimumFromDouble(*bounds.minimum);
    if (bounds.maximum)
        formatter->setMaximumFromDouble(*bounds.maximum);
    return formatter;
}

TEST(ValidNumberFormatter, BoundLengthsCountDigitsAndTheMinusSign)
{
    // A minus sign counts as one character, so -20 takes 3. Infinity takes 309, the digits of the
    // largest double before its decimal point, and negative infinity one more. Not-a-number counts
    // as 1, like zero.
    const std::pair<double, std::uint32_t> cases[] = { { 0.0, 1 }, { 20.0, 2 }, { 300.0, 3 }, { 1000.0, 4 },
        { -20.0, 3 }, { 0.5, 1 }, { 0.001, 4 }, { std::numeric_limits<double>::infinity(), 309 },
        { -std::numeric_limits<double>::infinity(), 310 }, { std::nan(""), 1 } };
    for (const auto& [bound, length] : cases)
        EXPECT_EQ(ValidNumberFormatter::textLengthOfBound(bound), length) << bound;

    // The two bounds keep separate lengths: the minimum -20 gives 3 and the maximum 0 gives 1, so
    // the shorter one does not inherit the sign's place.
    ValidNumberFormatter formatter;
    formatter.setMinimumFromDouble(-20.0);
    formatter.setMaximumFromDouble(0.0);
    EXPECT_EQ(formatter.maxLengthForMinimumValue(), 3u);
    EXPECT_EQ(formatter.maxLengthForMaximumValue(), 1u);
}

TEST(ValidNumberFormatter, FormatsDescribeTheirLengthAndDigitPlaces)
{
    ValidNumberFormatter grouped;
    grouped.setHasThousandSeparators(true);
    ValidNumberFormatter plain;
    // "#,##0.00" has 8 characters. With thousand separators on, its comma is not counted and 7
    // remain, but both formatters find 4 integer and 2 decimal places. Other literal characters do
    // count: "0 dB" is 4 long with a single digit place.
    const struct {
        const ValidNumberFormatter& formatter;
        const char* format;
        std::uint32_t length, integer, fractional;
    } cases[] = { { grouped, "#,##0.00", 7, 4, 2 }, { plain, "#,##0.00", 8, 4, 2 }, { plain, "-0.00", 5, 1, 2 },
        { plain, "0 dB", 4, 1, 0 } };
    for (const auto& c : cases) {
        const ValidNumberDescription description = c.formatter.describeFormat(QString::fromLatin1(c.format));
        EXPECT_EQ(description.maxLength, c.length) << c.format;
        EXPECT_EQ(description.maxInteger, c.integer) << c.format;
        EXPECT_EQ(description.maxFractional, c.fractional) << c.format;
    }
}

TEST(ValidNumberFormatter, BoundsSetAfterAFormatReplaceItsLengthsAndAFormatSetAfterOnlyRaisesThem)
{
    ValidNumberFormatter formatter;
    formatter.setHasThousandSeparators(true);
    formatter.setPositiveFormat(QStringLiteral("#,##0.00"));
    formatter.setNegativeFormat(QStringLiteral("-0.00"));
    // The positive format sets the length for the maximum and the negative format the one for the
    // minimum: 7 without the comma, and 5 with the sign.
    EXPECT_EQ(formatter.maxLengthForMaximumValue(), 7u);
    EXPECT_EQ(formatter.maxLengthForMinimumValue(), 5u);
    formatter.setMinimumFromDouble(5.0);
    formatter.setMaximumFromDouble(20.0);
    // Bounds replace the lengths outright, even downwards: 5 takes one character where the format
    // had given 5, and 20 takes two where it had given 7.
    EXPECT_EQ(formatter.maxLengthForMinimumValue(), 1u);
    EXPECT_EQ(formatter.maxLengthForMaximumValue(), 2u);
    // A format of length 1 does not lower the 2 that came from the maximum, while the longer one
    // after it raises the limit to 7 again.
    formatter.setPositiveFormat(QStringLiteral("0"));
    EXPECT_EQ(formatter.maxLengthForMaximumValue(), 2u);
    formatter.setPositiveFormat(QStringLiteral("#,##0.00"));
    EXPECT_EQ(formatter.maxLengthForMaximumValue(), 7u);
}

TEST(ValidNumberFormatter, KeystrokesAreJudgedWithTheirDescriptions)
{
    // A text below the minimum passes as long as another digit can bring it into range: "5" may
    // become 50. Under a minimum of 50, "35" is refused, since it is too small itself and any
    // further digit makes at least 350, above 300.
    const Bounds wholeTwentyTo300 { 20.0, 300.0 };
    const Bounds wholeFiftyTo300 { 50.0, 300.0 };
    const Bounds wholeZeroTo300 { 0.0, 300.0 };
    // The same look ahead for negative numbers: "-9" is already below -5 and a further digit only
    // takes it further away, while "-3" is in range as it stands.
    const Bounds wholeMinusFiveTo100 { -5.0, 100.0 };
    const Bounds wholeBelowZero { -100.0, -10.0 };
    // Without bounds only the formats limit the text, here to two digits after the decimal point,
    // so "1.234" is refused whatever its size.
    const Bounds twoDecimals { std::nullopt, std::nullopt, true, QStringLiteral("0.00"), QStringLiteral("-0.00") };
    const Bounds fractionsOneToTen { 1.0, 10.0, true };
    const Bounds fractionsZeroToTen { 0.0, 10.0, true };
    const Bounds dollars { 0.0, 900.0, false, QStringLiteral("$0") };
    // The plus sign may stand before a number but not alone, unlike the minus sign, which is
    // accepted alone where the minimum is negative. "+7" is refused because it is above 6.
    const Bounds signedGain { -96.0, 6.0, true, QStringLiteral("+##0.00"), QStringLiteral("-##0.00") };
    const struct {
        const Bounds& bounds;
        const char* text;
        bool valid;
        const char* description;
    } cases[] = {
        { wholeTwentyTo300, "5", true, "OK short string" },
        { wholeTwentyTo300, "40", true, "OK short string" },
        { wholeTwentyTo300, "0", false, "len=1, leading 0" },
        { wholeTwentyTo300, "-5", false, "min > 0 & not positive" },
        { wholeTwentyTo300, "2.5", false, "floats not allowed" },
        { wholeTwentyTo300, "300", true, "" },
        { wholeFiftyTo300, "35", false, "next char for partial will be out of range - POS" },
        { wholeFiftyTo300, "60", true, "OK short string" },
        { wholeZeroTo300, "00", false, "too many zeros" },
        { wholeZeroTo300, "0", true, "OK short string" },
        { wholeZeroTo300, "0300", false, "Number Too Long" },
        { wholeMinusFiveTo100, "-9", false, "next char for partial will be out of range - NEG" },
        { wholeMinusFiveTo100, "-3", true, "OK short string" },
        { wholeBelowZero, "0", false, "len=1, leading 0" },
        { twoDecimals, "1.234", false, "Too many positive decimal digits" },
        { twoDecimals, "-1.234", false, "Too many positive decimal digits" },
        { twoDecimals, "1.23", true, "" },
        { fractionsOneToTen, ".", true, "OK decimal for fractions" },
        { fractionsOneToTen, "2.", true, "OK short string" },
        { fractionsZeroToTen, ".", false, "Invalid number" },
        { dollars, "$5", false, "Invalid number" },
        // A gain shows its plus sign; editing the shown text keeps it.
        { signedGain, "+1.50", true, "OK short string" },
        { signedGain, "+1.505", false, "Too many positive decimal digits" },
        { signedGain, "-12.50", true, "" },
        { signedGain, "+", false, "Invalid number" },
        { signedGain, "+7", false, "Maximum exceeded" },
        // A negative gain is typed from its minus sign on.
        { signedGain, "-", true, "OK sign of a negative number" },
        { signedGain, "-.", true, "OK sign of a negative number" },
        { signedGain, "-.5", true, "OK short string" },
        { signedGain, "--", false, "Invalid number" },
        { wholeMinusFiveTo100, "-", true, "OK sign of a negative number" },
        { wholeMinusFiveTo100, "-.", false, "floats not allowed" },
        { wholeTwentyTo300, "-", false, "Invalid number" },
        { fractionsZeroToTen, "-.", false, "Invalid number" },
    };
    for (const auto& c : cases) {
        BeepCounter beeps;
        const Ref<ValidNumberFormatter> formatter = formatterWith(c.bounds);
        // Both strings start with text so that a formatter that leaves them alone can be told from
        // one that clears them. An accepted text such as "300" must end with an empty description.
        QString description = QStringLiteral("untouched");
        QString replacement = QStringLiteral("untouched");
        const bool valid = formatter->isPartialStringValid(QString::fromLatin1(c.text), &replacement, &description);
        EXPECT_EQ(valid, c.valid) << c.text;
        EXPECT_EQ(description, QString::fromLatin1(c.description)) << c.text;
        // A refusal offers no substitute text either. The check is for a null string, not merely
        // an empty one.
        EXPECT_TRUE(replacement.isNull()) << c.text;
        EXPECT_EQ(beeps.beeps(), c.valid ? 0 : 1) << c.text;
    }
}

TEST(ValidNumberFormatter, TheEmptyStringIsAlwaysValidAndNeverBeeps)
{
    BeepCounter beeps;
    const Ref<ValidNumberFormatter> formatter = formatterWith(Bounds { 20.0, 300.0 });
    QString description = QStringLiteral("untouched");
    // Empty text passes although it is no number from 20 to 300, so a field can be cleared before
    // typing. It returns before the description is written, and a null replacement pointer is
    // accepted.
    EXPECT_TRUE(formatter->isPartialStringValid(QString(), nullptr, &description));
    EXPECT_EQ(description, QStringLiteral("untouched"));
    EXPECT_EQ(beeps.beeps(), 0);
}

TEST(ValidNumberFormatter, ASignAloneIsAStartButNoValue)
{
    // As the recording window's gain field sets it up.
    Ref<ValidNumberFormatter> formatter(new ValidNumberFormatter);
    formatter->setFormat(QStringLiteral("#.##;0;-##.##"));
    formatter->setMinimumFromDouble(-96.0);
    formatter->setMaximumFromDouble(6.0);
    // These are the steps of typing "-12.5". Refusing any of them would make the number impossible
    // to type. Neither output is wanted here, so both pointers are null.
    for (const char* text : { "-", "-1", "-12", "-12.", "-12.5" })
        EXPECT_TRUE(formatter->isPartialStringValid(QString::fromLatin1(text), nullptr, nullptr)) << text;
    QVariant value;
    QString description;
    // The finished text is judged more strictly than a keystroke: a sign or a sign and a point is
    // a valid start, but holds no number to convert.
    for (const char* text : { "-", "-." })
        EXPECT_FALSE(formatter->getObjectValue(&value, QString::fromLatin1(text), &description)) << text;
    EXPECT_TRUE(formatter->getObjectValue(&value, QStringLiteral("-12.5"), &description));
    EXPECT_DOUBLE_EQ(value.toDouble(), -12.5);
}

TEST(ValidNumberFormatter, ConvertsLikeANumberFormatter)
{
    const Ref<ValidNumberFormatter> formatter = formatterWith(Bounds { 40.0, 240.0, true, QStringLiteral("0.00") });
    // The positive format pads to two decimals on the way out, while the way back accepts "97.5"
    // with only one.
    EXPECT_EQ(formatter->stringForObjectValue(120.0), QStringLiteral("120.00"));
    QVariant value;
    QString description;
    EXPECT_TRUE(formatter->getObjectValue(&value, QStringLiteral("97.5"), &description));
    EXPECT_DOUBLE_EQ(value.toDouble(), 97.5);
    // Conversion keeps to the bounds as well: 300 is above 240, so it fails and has to give a
    // reason.
    EXPECT_FALSE(formatter->getObjectValue(&value, QStringLiteral("300"), &description));
    EXPECT_FALSE(description.isEmpty());
}

TEST(PositionTextFormatters, KeepTextsToTheirCharactersAndLength)
{
    const ValidBeatFormatter beats;
    const ValidTimeFormatter times;
    // Beat texts take digits, points and spaces up to 10 characters, time texts digits, colons,
    // semicolons and points up to 11: "12:34;56.78" just fits and one more digit is refused. Order
    // and grouping are not judged, so ten bare digits pass as a beat.
    const struct {
        const PositionTextFormatter& formatter;
        const char* text;
        bool valid;
    } cases[] = {
        { beats, "1.2.3", true },
        { beats, "12.3.240", true },
        { beats, " 1 . 2", true },
        { beats, "1:2", false },
        { beats, "1234567890", true },
        { beats, "12345678901", false },
        { beats, "1-2", false },
        { times, "12:34;56.78", true },
        { times, "12:34;56.789", false },
        { times, "01:02:03.04", true },
        { times, "1;30", true },
        { times, "1,30", false },
    };
    for (const auto& c : cases) {
        BeepCounter beeps;
        QString description = QStringLiteral("untouched");
        QString replacement = QStringLiteral("untouched");
        EXPECT_EQ(c.formatter.isPartialStringValid(QString::fromLatin1(c.text), &replacement, &description), c.valid)
            << c.text;
        // Unlike the number formatter, these clear the description even when they refuse, so the
        // beep is the only sign of a refusal.
        EXPECT_TRUE(description.isNull()) << c.text;
        EXPECT_TRUE(replacement.isNull()) << c.text;
        EXPECT_EQ(beeps.beeps(), c.valid ? 0 : 1) << c.text;
    }
    BeepCounter beeps;
    EXPECT_TRUE(beats.isPartialStringValid(QString(), nullptr, nullptr));
    EXPECT_EQ(beeps.beeps(), 0);
}

TEST(PositionTextFormatters, PassTheTextThroughUnchanged)
{
    const ValidBeatFormatter beats;
    const QString text = QStringLiteral("4.1.120");
    QVariant value;
    QString description = QStringLiteral("untouched");
    // The value is the text itself, with no position worked out from it.
    EXPECT_TRUE(beats.getObjectValue(&value, text, &description));
    EXPECT_EQ(value.toString(), text);
    EXPECT_TRUE(description.isNull());
    EXPECT_EQ(beats.stringForObjectValue(text), text);
    // Only text is passed back. A number is not turned into a position but gives a null string.
    EXPECT_TRUE(beats.stringForObjectValue(12.5).isNull());
}

} // namespace
