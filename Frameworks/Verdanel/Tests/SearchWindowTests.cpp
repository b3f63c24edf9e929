// The search tab once for real, on a virtual X server driven by xdotool: a click on a keyword
// button finds 60 loops shown 25 a page, the next-page button turns to the second page, a click
// on the name column's title reverses the order from page one, typing into the name field narrows
// the results as the letters come, a click on a result previews it, and a result dragged out with
// the mouse lands as its path on a place that takes dropped files.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

TEST(SearchWindow, KeywordButtonsPagesSortingAndTypingOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    for (int i = 0; i < 60; ++i) {
        searchtest::LoopTags tags;
        tags.category = "Drums";
        tags.instrument = i % 2 ? "Kick" : "Snare";
        tags.genre = i < 40 ? "Funk" : "Rock";
        tags.descriptors = { "Acoustic" };
        char name[32];
        std::snprintf(name, sizeof name, "groove %02d.aif", i);
        // One name too long for its column, cut in its middle on the screen.
        searchtest::writeLoop(
            data / "Loops" / (i == 3 ? std::string("groove 03 played on a dusty kit in a small room.aif") : name),
            tags);
    }
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.path().string()));
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(SEARCH_WINDOW_PROGRAM), { QString::fromStdString((data / "Loops").string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 2) << program.readAllStandardError().toStdString();
    auto where = [&](const QString& thing) {
        program.write(QStringLiteral("where %1\n").arg(thing).toUtf8());
        const QStringList at = uitest::lineStartingWith(program, QStringLiteral("at"));
        EXPECT_EQ(at.size(), 3) << thing.toStdString();
        return at.mid(1);
    };
    auto click = [&](const QString& thing) {
        const QStringList point = where(thing);
        if (point.size() == 2)
            xdotool({ "mousemove", "--sync", point[0], point[1], "click", "1" });
    };
    auto state = [&] {
        program.write("state\n");
        return uitest::lineStartingWith(program, QStringLiteral("state")).mid(1).join(' ').split('|');
    };
    auto shoot = [&](const QString& name) {
        const QString output = uitest::screenshotFolder() + "/" + name;
        QFile::remove(output);
        program.write(QStringLiteral("shoot %1\n").arg(output).toUtf8());
        EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));
        EXPECT_FALSE(QImage(output).isNull());
    };

    // The tab opens on its keyword buttons: "Drums" finds every loop, 25 a page.
    click(QStringLiteral("button Drums"));
    QStringList shown = state();
    ASSERT_EQ(shown.size(), 6) << shown.join('|').toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Matches"));
    EXPECT_EQ(shown[1], QStringLiteral("1 - 25"));
    EXPECT_EQ(shown[3], QStringLiteral("groove 00.aif"));
    shoot(QStringLiteral("search-buttons-xvfb.png"));

    click(QStringLiteral("next"));
    shown = state();
    EXPECT_EQ(shown.value(1), QStringLiteral("26 - 50"));
    EXPECT_EQ(shown.value(3), QStringLiteral("groove 25.aif"));

    // The name column sorts already: a click on its title reverses the order, from page one.
    click(QStringLiteral("header name"));
    shown = state();
    EXPECT_EQ(shown.value(1), QStringLiteral("1 - 25"));
    EXPECT_EQ(shown.value(3), QStringLiteral("groove 59.aif"));
    EXPECT_EQ(shown.value(4), QStringLiteral("name 0"));

    // Typing searches by name as the letters come, whatever the buttons say.
    click(QStringLiteral("name field"));
    xdotool({ "type", "--delay", "30", "groove 1" });
    shown = state();
    EXPECT_EQ(shown.value(1), QStringLiteral("1 - 10"));
    EXPECT_EQ(shown.value(2), QStringLiteral("10"));

    // A click on a result previews it through the browser.
    click(QStringLiteral("row 0"));
    shown = state();
    EXPECT_TRUE(shown.value(5).endsWith(QStringLiteral("groove 19.aif"))) << shown.join('|').toStdString();
    shoot(QStringLiteral("search-xvfb.png"));

    // A result pressed on and dragged out onto a place that takes files: its path arrives.
    const QStringList second = where(QStringLiteral("row 1"));
    const QStringList drop = where(QStringLiteral("drop"));
    ASSERT_EQ(second.size() + drop.size(), 4);
    xdotool({ "mousemove", "--sync", second[0], second[1], "mousedown", "1" });
    for (int step = 1; step <= 8; ++step) {
        const int x = second[0].toInt() + (drop[0].toInt() - second[0].toInt()) * step / 8;
        const int y = second[1].toInt() + (drop[1].toInt() - second[1].toInt()) * step / 8;
        xdotool({ "mousemove", QString::number(x), QString::number(y), "sleep", "0.05" });
    }
    // Within one program the drop place answers the drag at once; the release reaches the program by
    // the X server, the orders by its input: ask until the drop has arrived.
    xdotool({ "mousemove", drop[0], QString::number(drop[1].toInt() + 2), "mouseup", "1" });
    QString dropped;
    testsupport::waitUntil([&] {
        program.write("dropped\n");
        dropped = uitest::lineStartingWith(program, QStringLiteral("dropped")).mid(1).join(' ');
        return !dropped.isEmpty();
    });
    const QString loops = QString::fromStdString((data / "Loops").string());
    EXPECT_EQ(dropped.toStdString(), QStringLiteral("|%1/groove 18.aif").arg(loops).toStdString());

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

} // namespace
