// Number formats in both directions, the keystroke check of text fields, and how desktop
// entries turn into the command lines that start programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "ApplicationEnvironment.h"
#include "UI/DesktopEntry.h"
#include "UI/NumberFormatter.h"
#include "UI/SystemBeep.h"
#include "UI/TextField.h"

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
        if (c.read)
            EXPECT_DOUBLE_EQ(value.toDouble(), c.value) << c.text;
        EXPECT_EQ(description, QString::fromLatin1(c.description)) << c.text;
    }
    formatter.setAllowsFloats(false);
    QString description;
    EXPECT_FALSE(formatter.getObjectValue(nullptr, QStringLiteral("1.5"), &description));
    EXPECT_EQ(description, QStringLiteral("Floating point numbers are not allowed"));
    QVariant value(1.0);
    EXPECT_TRUE(formatter.getObjectValue(&value, QString(), nullptr));
    EXPECT_FALSE(value.isValid());
}

// Takes digits only, up to three.
class ThreeDigits final : public ui::NumberFormatter {
public:
    bool isPartialStringValid(const QString& partial, QString* newString, QString*) const override
    {
        if (newString)
            *newString = QString();
        return partial.size() <= 3 && std::all_of(partial.begin(), partial.end(), [](QChar c) { return c.isDigit(); });
    }
};

TEST(TextField, RefusedEditsAreTakenBackAndEditingEndsThroughTheFormatter)
{
    int beeps = 0;
    const auto previous = ui::SystemBeep::setHandler([&] { ++beeps; });
    ui::TextField field;
    Ref<ThreeDigits> digits(new ThreeDigits);
    digits->setMaximum(500.0);
    field.setFormatter(digits);
    field.setObjectValue(42.0);
    EXPECT_EQ(field.text(), QStringLiteral("42"));
    std::vector<double> actions;
    QObject::connect(&field, &ui::TextField::triggered,
        [&](ui::TextField* sender) { actions.push_back(sender->objectValue().toDouble()); });
    field.show();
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
    EXPECT_EQ(actions, std::vector<double> { 472.0 });

    // A text the formatter cannot read beeps and is not taken.
    field.setText(QStringLiteral("999"));
    EXPECT_FALSE(field.validateEditing());
    EXPECT_EQ(field.objectValue().toDouble(), 472.0);
    EXPECT_EQ(beeps, 1);
    ui::SystemBeep::setHandler(previous);
}

TEST(DesktopEntry, ExecLinesSplitByTheirQuotingRules)
{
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
        ASSERT_TRUE(arguments) << c.exec;
        std::vector<std::string> texts;
        for (const auto& argument : *arguments)
            texts.push_back(argument.text);
        EXPECT_EQ(texts, c.arguments) << c.exec;
    }
    EXPECT_FALSE(ui::DesktopEntry::splitExec(R"(app "unclosed)"));
}

std::vector<std::vector<std::string>> commands(const std::string& exec, const std::vector<std::string>& urls)
{
    const auto entry = ui::DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Loop Tool\nName[de]=Schleife\nIcon=loop-tool\nExec=" + exec
            + "\n[Desktop Action Other]\nExec=other\n",
        "/usr/share/applications/loop-tool.desktop");
    EXPECT_TRUE(entry && entry->isLaunchable()) << exec;
    return entry ? entry->commandsForItems(urls) : std::vector<std::vector<std::string>> {};
}

TEST(DesktopEntry, FieldCodesTakeTheItems)
{
    const std::string spaced = "file:///loops/Drum%20Loop.aif";
    const std::string plain = "file://localhost/loops/bass.wav";
    using Commands = std::vector<std::vector<std::string>>;
    EXPECT_EQ(
        commands("tool %F", { spaced, plain }), (Commands { { "tool", "/loops/Drum Loop.aif", "/loops/bass.wav" } }));
    EXPECT_EQ(commands("tool %f", { spaced, plain }),
        (Commands { { "tool", "/loops/Drum Loop.aif" }, { "tool", "/loops/bass.wav" } }));
    EXPECT_EQ(commands("tool --url=%u", { plain }), (Commands { { "tool", "--url=file://localhost/loops/bass.wav" } }));
    EXPECT_EQ(commands("tool %U", { spaced }), (Commands { { "tool", "file:///loops/Drum%20Loop.aif" } }));
    EXPECT_EQ(commands("tool %f", {}), (Commands { { "tool" } }));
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
        EXPECT_FALSE(entry && entry->isLaunchable()) << text;
    }
    const auto entry
        = ui::DesktopEntry::parse("[Desktop Entry]\nType=Application\nExec=true\nTryExec=true\nComment=a\\sb\\\\c\n");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isLaunchable());
    EXPECT_EQ(entry->value("Comment"), std::optional<std::string>("a b\\c"));
}

} // namespace
