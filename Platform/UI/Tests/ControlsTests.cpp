// Number and date formats in both directions, the keystroke check of text fields and stepper
// fields, and how desktop entries turn into the command lines that start programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>

#include "Foundation/UserDefaults.h"
#include "UI/Controls/StepperField.h"
#include "UI/Controls/TextField.h"
#include "UI/Desktop/DesktopEntry.h"
#include "UI/Desktop/SystemBeep.h"
#include "UI/Documents/WindowController.h"
#include "UI/Formatters/DateFormatter.h"
#include "UI/Formatters/NumberFormatter.h"
#include "UI/Tests/ApplicationEnvironment.h"

using foundation::Ref;

namespace {

TEST(NumberFormatter, WritesNumbersByItsFormats)
{
    ui::NumberFormatter grouped;
    grouped.setHasThousandSeparators(true);
    grouped.setPositiveFormat(QStringLiteral("#,##0.00"));
    ui::NumberFormatter decibels;
    decibels.setPositiveFormat(QStringLiteral("0.0 dB"));
    decibels.setNegativeFormat(QStringLiteral("-0.0 dB"));
    ui::NumberFormatter general;
    // Rows refer to the formatters above instead of copying them. grouped has no negative format,
    // so -12 takes the positive one with a minus in front, and 1234567.891 is rounded to the two
    // decimals of its format.
    const struct {
        const ui::NumberFormatter& formatter;
        QVariant value;
        const char* text;
    } cases[] = {
        { grouped, 1234.5, "1,234.50" },
        { grouped, 0.0, "0.00" },
        { grouped, 1234567.891, "1,234,567.89" },
        { grouped, -12.0, "-12.00" },
        { decibels, -6.02, "-6.0 dB" },
        { decibels, 3.0, "3.0 dB" },
        { general, 120.0, "120" },
        { general, 0.25, "0.25" },
        { general, QStringLiteral("12"), "" },
    };
    // QString compares null and empty as equal, so the last row, a text instead of a number, is
    // satisfied by either.
    for (const auto& c : cases)
        EXPECT_EQ(c.formatter.stringForObjectValue(c.value), QString::fromUtf8(c.text)) << c.text;
}

TEST(NumberFormatter, ReadsTextsWithinItsBoundsAndFormats)
{
    ui::NumberFormatter formatter;
    formatter.setHasThousandSeparators(true);
    formatter.setPositiveFormat(QStringLiteral("#,##0.0 dB"));
    formatter.setMinimum(-96.0);
    formatter.setMaximum(2000.0);
    // The unit may be left out when reading: "1,200.5 dB" and "-6" both pass under the same
    // format. The bounds are tested just outside, -97 against -96 and 2000.1 against 2000, and a
    // lone minus sign is not a number.
    const struct {
        const char* text;
        bool read;
        double value;
        const char* description;
    } cases[] = {
        { "1,200.5 dB", true, 1200.5, "" },
        { "-6", true, -6.0, "" },
        { " 12.", true, 12.0, "" },
        { ".5", true, 0.5, "" },
        { "-97", false, 0.0, "Minimum exceeded" },
        { "2000.1", false, 0.0, "Maximum exceeded" },
        { "1.2.3", false, 0.0, "Invalid number" },
        { "twelve", false, 0.0, "Invalid number" },
        { "-", false, 0.0, "Invalid number" },
    };
    for (const auto& c : cases) {
        QVariant value;
        QString description;
        EXPECT_EQ(formatter.getObjectValue(&value, QString::fromLatin1(c.text), &description), c.read) << c.text;
        // The value is compared only for texts that were read. The description is checked for both
        // outcomes, so a successful read must leave it empty.
        if (c.read) {
            EXPECT_DOUBLE_EQ(value.toDouble(), c.value) << c.text;
        }
        EXPECT_EQ(description, QString::fromLatin1(c.description)) << c.text;
    }
    // The same formatter changes its answer from here on: 1.5 lies within the bounds but is
    // refused for its fraction. The null value pointer shows that a caller may ask for the verdict
    // alone.
    formatter.setAllowsFloats(false);
    QString description;
    EXPECT_FALSE(formatter.getObjectValue(nullptr, QStringLiteral("1.5"), &description));
    EXPECT_EQ(description, QStringLiteral("Floating point numbers are not allowed"));
    // Starts as a valid 1.0 so that the check below can tell an overwritten value from an
    // untouched one. An empty text is read successfully as no value, without a complaint about the
    // bounds.
    QVariant value(1.0);
    EXPECT_TRUE(formatter.getObjectValue(&value, QString(), nullptr));
    EXPECT_FALSE(value.isValid());
}

TEST(NumberFormatter, AFormatOfThreeSectionsWritesPositiveZeroAndNegativeNumbersApart)
{
    ui::NumberFormatter gain;
    // The sections stand in the order positive, zero, negative. The negative section brings its
    // own sign, so -6 gives "-6.00" with one minus, and the plus of the first section is written
    // for 1.5.
    gain.setFormat(QStringLiteral("+##0.00;0.00;-##0.00"));
    ui::NumberFormatter beats;
    beats.setFormat(QStringLiteral("##0;0;-##0"));
    ui::NumberFormatter twoSections;
    // With two sections the second is for negative numbers and zero falls to the first: 0 gives
    // "0.0", while -2.5 gives "(2.5)" with no minus, as the parentheses take its place.
    twoSections.setFormat(QStringLiteral("0.0;(0.0)"));
    const struct {
        const ui::NumberFormatter& formatter;
        double value;
        const char* text;
    } cases[] = {
        { gain, 1.5, "+1.50" },
        { gain, 0.0, "0.00" },
        { gain, -6.0, "-6.00" },
        { beats, 12.0, "12" },
        { beats, 0.0, "0" },
        { twoSections, 0.0, "0.0" },
        { twoSections, -2.5, "(2.5)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.formatter.stringForObjectValue(c.value), QString::fromUtf8(c.text)) << c.text;
    QVariant value;
    // Reading is looser than writing: the plus sign is accepted, and "-6" passes without the two
    // decimals the format would write.
    ASSERT_TRUE(gain.getObjectValue(&value, QStringLiteral("+1.50"), nullptr));
    EXPECT_DOUBLE_EQ(value.toDouble(), 1.5);
    ASSERT_TRUE(gain.getObjectValue(&value, QStringLiteral("-6"), nullptr));
    EXPECT_DOUBLE_EQ(value.toDouble(), -6.0);
}

TEST(DateFormatter, WritesDatesByTheStoredCalendarFormatAndReadsNoNaturalLanguage)
{
    // A Saturday with a one-digit day, so that %e shows its padding: the day is written as a space
    // and a 7, which makes two spaces after the month name. The seconds are set although none of
    // the formats writes them.
    const QDateTime date(QDate(2026, 3, 7), QTime(14, 5, 9));
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        { "%Y-%m-%d %H:%M", "2026-03-07 14:05" },
        { "%A, %B %e, %Y", "Saturday, March  7, 2026" },
        { "%d.%m.%y", "07.03.26" },
        { "plain text", "plain text" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::DateFormatter(c.format).stringForObjectValue(date), QString::fromUtf8(c.text)) << c.format;
    std::string tooLong;
    // A hundred month names of five letters each come to 500 characters for March.
    for (int i = 0; i < 100; ++i)
        tooLong += "%B";
    EXPECT_EQ(ui::DateFormatter(tooLong).stringForObjectValue(date), QStringLiteral("Saturday, March  7, 2026"))
        << "a text too long for a line falls back to the usual format";
    // isNull is stricter than comparing with an empty text: a value that is no date, or an invalid
    // date, gives no string at all.
    EXPECT_TRUE(ui::DateFormatter("%Y").stringForObjectValue(QStringLiteral("2026")).isNull()) << "dates only";
    EXPECT_TRUE(ui::DateFormatter("%Y").stringForObjectValue(QDateTime()).isNull());

    ui::DateFormatter formatter("%Y-%m-%d %H:%M");
    EXPECT_FALSE(formatter.allowsNaturalLanguage());
    QVariant value;
    ASSERT_TRUE(formatter.getObjectValue(&value, QStringLiteral("2026-03-07 14:05"), nullptr));
    // The format has no seconds, so the date read back has zero seconds and differs from the one
    // written above, which had 9.
    EXPECT_EQ(value.toDateTime(), QDateTime(QDate(2026, 3, 7), QTime(14, 5)));
    QString description;
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("yesterday"), &description));
    EXPECT_EQ(description, QStringLiteral("Invalid date"));
    // The date at the start would match on its own; the rest of the text makes the whole
    // unreadable.
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("2026-03-07 14:05 and more"), nullptr));

    // The user's stored format, else the usual one.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The standard defaults are shared by all tests of the program, so the key is removed again
    // below. That removal also sets up the second check, where no format is stored.
    defaults.setString(ui::DateFormatter::kStoredFormatKey, "%d/%m/%Y");
    EXPECT_EQ(ui::DateFormatter::withStoredFormat()->stringForObjectValue(date), QStringLiteral("07/03/2026"));
    defaults.removeObjectForKey(ui::DateFormatter::kStoredFormatKey);
    EXPECT_EQ(ui::DateFormatter::withStoredFormat()->dateFormat(), ui::DateFormatter::kDefaultFormat);
}

// Takes digits only, up to three.
class ThreeDigits final : public ui::NumberFormatter {
public:
    // Judges the whole text as it would stand after the edit, not the typed character. An empty
    // text passes, because all_of is true for an empty range, so a field can be cleared while
    // typing.
    bool isPartialStringValid(const QString& partial, QString* newString, QString*) const override
    {
        if (newString)
            *newString = QString();
        return partial.size() <= 3 && std::all_of(partial.begin(), partial.end(), [](QChar c) { return c.isDigit(); });
    }
};

TEST(TextField, RefusedEditsAreTakenBackAndEditingEndsThroughTheFormatter)
{
    // The handler holds a reference to this local counter and is installed for the whole program,
    // so the previous one has to be put back before the test returns.
    int beeps = 0;
    const auto previous = ui::SystemBeep::setHandler([&] { ++beeps; });
    ui::TextField field;
    Ref<ThreeDigits> digits(new ThreeDigits);
    // A limit for the finished value and not for the typing: 999 passes the three-digit check but
    // fails this one, which the last part of the test relies on.
    digits->setMaximum(500.0);
    field.setFormatter(digits);
    field.setObjectValue(42.0);
    EXPECT_EQ(field.text(), QStringLiteral("42"));
    std::vector<double> actions;
    QObject::connect(&field, &ui::TextField::triggered,
        [&](ui::TextField* sender) { actions.push_back(sender->objectValue().toDouble()); });
    field.show();
    // Between the 4 and the 2. The x is refused, the 7 goes in and gives "472" with the cursor at
    // 2, and the 8 would make "4782", four digits, so it is refused too.
    field.setCursorPosition(1);
    for (const auto& [key, text] : std::vector<std::pair<int, QString>> { { Qt::Key_X, QStringLiteral("x") },
             { Qt::Key_7, QStringLiteral("7") }, { Qt::Key_8, QStringLiteral("8") } }) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&field, &event);
    }
    // "x" and the fourth digit were refused; the cursor stayed where the refused key left it.
    EXPECT_EQ(field.text(), QStringLiteral("472"));
    EXPECT_EQ(field.cursorPosition(), 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &enter);
    // One entry shows that Return sent the action once, with the number already read from the
    // text, and that the keystrokes before it sent none.
    EXPECT_EQ(actions, std::vector<double> { 472.0 });

    // A text the formatter cannot read beeps and is not taken.
    field.setText(QStringLiteral("999"));
    // setText put in a text that typing could also have produced. It fails at the maximum of 500,
    // and the field keeps 472 as its value.
    EXPECT_FALSE(field.validateEditing());
    EXPECT_EQ(field.objectValue().toDouble(), 472.0);
    // The count covers the whole test, so it also shows that the two refused keystrokes made no
    // beep.
    EXPECT_EQ(beeps, 1);
    ui::SystemBeep::setHandler(previous);
}

TEST(StepperField, TypingAndTheTextGoThroughItsFormatterAndTheArrowsKeepItsBounds)
{
    ui::StepperField field;
    // The range is the stepper's own and is set apart from the formatter, which has no bounds
    // here. That is why "0" is a fine text for the formatter and still not acceptable to the
    // field.
    field.setRange(1, 999);
    field.setValue(4);
    auto beats = foundation::make<ThreeDigits>();
    beats->setFormat(QStringLiteral("##0 beats;0;-##0"));
    field.setFormatter(beats);
    EXPECT_EQ(field.text(), QStringLiteral("4 beats"));
    // Intermediate lets the user go on typing, Invalid refuses the keystroke. An empty text and
    // "0" may still become a number in range; "1234" and "4x" fail the partial check of
    // ThreeDigits, for length and for the letter.
    const struct {
        const char* text;
        QValidator::State state;
    } cases[] = {
        { "12", QValidator::Acceptable },
        { "", QValidator::Intermediate },
        { "0", QValidator::Intermediate }, // below the stepper's minimum
        { "1234", QValidator::Invalid },
        { "4x", QValidator::Invalid },
    };
    for (const auto& c : cases) {
        // validate takes the text and the position by reference and may change them, so both are
        // fresh variables for each row.
        QString text = QString::fromLatin1(c.text);
        int position = static_cast<int>(text.size());
        EXPECT_EQ(field.validate(text, position), c.state) << c.text;
    }
    // Reading a text only answers a number and does not store it, which is why the next line still
    // gets 4 and not 17.
    EXPECT_EQ(field.valueFromText(QStringLiteral("17 beats")), 17);
    EXPECT_EQ(field.valueFromText(QStringLiteral("nothing")), 4) << "an unreadable text keeps the value";
    field.setValue(999);
    // Already at the top of the range, so the step changes nothing and does not wrap round to 1.
    field.stepUp();
    EXPECT_EQ(field.value(), 999);
    EXPECT_EQ(field.text(), QStringLiteral("999 beats"));
}

TEST(WindowController, FramesAreStoredAsFourNumbersAndDamagedOnesAreIgnored)
{
    // The order is x, y, width, height. A negative origin is a valid place for a window, but a
    // frame with no width is written as an empty text, which reads back as no frame.
    EXPECT_EQ(ui::WindowController::stringFromFrame(QRect(10, -20, 640, 480)), "10 -20 640 480");
    EXPECT_EQ(ui::WindowController::stringFromFrame(QRect(0, 0, 0, 480)), "");
    // Exactly four numbers are needed, with spaces around them allowed. A width of zero or below
    // is refused, and 99999999999 is refused because it does not fit an int, whose largest value
    // is 2147483647.
    const struct {
        const char* text;
        std::optional<QRect> frame;
    } cases[] = {
        { "10 -20 640 480", QRect(10, -20, 640, 480) },
        { " 1 2 3 4 ", QRect(1, 2, 3, 4) },
        { "1 2 3", std::nullopt },
        { "1 2 3 4 5", std::nullopt },
        { "1 2 0 4", std::nullopt },
        { "1 2 -3 4", std::nullopt },
        { "a b c d", std::nullopt },
        { "1 2 99999999999 4", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::WindowController::frameFromString(c.text), c.frame) << c.text;
}

TEST(DesktopEntry, ExecLinesSplitByTheirQuotingRules)
{
    // Spaces separate arguments unless quoted, and a run of them adds none, while a quoted empty
    // text counts as an argument. Inside quotes a backslash makes the following quote, dollar
    // sign, backquote or backslash literal: \$HOME becomes $HOME, which is not expanded.
    const struct {
        const char* exec;
        std::vector<std::string> arguments;
    } cases[] = {
        { "app --flag %F", { "app", "--flag", "%F" } },
        { R"("/opt/My App/bin/app" "a \"quoted\" word" plain)",
            { "/opt/My App/bin/app", "a \"quoted\" word", "plain" } },
        { R"(app "\$HOME \`x\` \\")", { "app", "$HOME `x` \\" } },
        { "  app   two  ", { "app", "two" } },
        { R"(app "")", { "app", "" } },
    };
    for (const auto& c : cases) {
        const auto arguments = ui::DesktopEntry::splitExec(c.exec);
        // The result is empty when the line cannot be split, as with the unclosed quote below, so
        // it is checked before it is dereferenced.
        ASSERT_TRUE(arguments) << c.exec;
        std::vector<std::string> texts;
        for (const auto& argument : *arguments)
            texts.push_back(argument.text);
        EXPECT_EQ(texts, c.arguments) << c.exec;
    }
    EXPECT_FALSE(ui::DesktopEntry::splitExec(R"(app "unclosed)"));
}

// Parses an entry around the given Exec line and answers the command lines for the items, one list
// of arguments per program start. The translated name and the second group's Exec are there to be
// passed over: the expected commands use "Loop Tool" and the first Exec.
std::vector<std::vector<std::string>> commands(const std::string& exec, const std::vector<std::string>& urls)
{
    const auto entry = ui::DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Loop Tool\nName[de]=Schleife\nIcon=loop-tool\nExec=" + exec
            + "\n[Desktop Action Other]\nExec=other\n",
        "/usr/share/applications/loop-tool.desktop");
    // An EXPECT, because the fatal ASSERT macros need a function that returns void. The line after
    // it therefore copes with an entry that could not be parsed.
    EXPECT_TRUE(entry && entry->isLaunchable()) << exec;
    return entry ? entry->commandsForItems(urls) : std::vector<std::vector<std::string>> {};
}

TEST(DesktopEntry, FieldCodesTakeTheItems)
{
    // One item with an escaped space and one with a host name: as paths they become "/loops/Drum
    // Loop.aif" and "/loops/bass.wav", as URLs they stay as written.
    const std::string spaced = "file:///loops/Drum%20Loop.aif";
    const std::string plain = "file://localhost/loops/bass.wav";
    using Commands = std::vector<std::vector<std::string>>;
    // %F puts the paths of all items into one command, each as its own argument, so the space in
    // the first name does not split it.
    EXPECT_EQ(
        commands("tool %F", { spaced, plain }), (Commands { { "tool", "/loops/Drum Loop.aif", "/loops/bass.wav" } }));
    // %f takes a single file, so two items start the program twice.
    EXPECT_EQ(commands("tool %f", { spaced, plain }),
        (Commands { { "tool", "/loops/Drum Loop.aif" }, { "tool", "/loops/bass.wav" } }));
    // A code may stand inside a longer argument, and the text around it is kept.
    EXPECT_EQ(commands("tool --url=%u", { plain }), (Commands { { "tool", "--url=file://localhost/loops/bass.wav" } }));
    EXPECT_EQ(commands("tool %U", { spaced }), (Commands { { "tool", "file:///loops/Drum%20Loop.aif" } }));
    // Without items the argument holding the code disappears; it does not stay behind as an empty
    // one.
    EXPECT_EQ(commands("tool %f", {}), (Commands { { "tool" } }));
    // %i grows into two arguments, the option and the icon name. %c gives the name, %k the path of
    // the entry itself, and 100%% a single percent sign, while %d is dropped without leaving an
    // argument.
    EXPECT_EQ(commands("tool %i %c %k 100%% %d", {}),
        (Commands {
            { "tool", "--icon", "loop-tool", "Loop Tool", "/usr/share/applications/loop-tool.desktop", "100%" } }));
    // Codes inside quotes are not codes.
    EXPECT_EQ(commands(R"(tool "%F")", { plain }), (Commands { { "tool", "%F" } }));
    // Items that are not local files do not become paths.
    EXPECT_EQ(commands("tool %F", { "http://example.org/a.aif", plain }), (Commands { { "tool", "/loops/bass.wav" } }));
}

TEST(DesktopEntry, OnlyApplicationsThatCanStartAreLaunchable)
{
    // Each entry has its own reason to fail: a link, a hidden entry, an unclosed quote, a TryExec
    // program that does not exist, the wrong group, and no Exec line at all.
    const char* cases[] = {
        "[Desktop Entry]\nType=Link\nURL=http://example.org\n",
        "[Desktop Entry]\nType=Application\nExec=true\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nExec=\"true\n",
        "[Desktop Entry]\nType=Application\nExec=true\nTryExec=/nonexistent/program\n",
        "[Other Group]\nType=Application\nExec=true\n",
        "[Desktop Entry]\nType=Application\n",
    };
    for (const char* text : cases) {
        const auto entry = ui::DesktopEntry::parse(text);
        // Holds both when the text gives no entry and when it gives one that cannot start, so the
        // test does not fix which of the two happens.
        EXPECT_FALSE(entry && entry->isLaunchable()) << text;
    }
    const auto entry
        = ui::DesktopEntry::parse("[Desktop Entry]\nType=Application\nExec=true\nTryExec=true\nComment=a\\sb\\\\c\n");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isLaunchable());
    EXPECT_EQ(entry->value("Comment"), std::optional<std::string>("a b\\c"));
}

} // namespace
