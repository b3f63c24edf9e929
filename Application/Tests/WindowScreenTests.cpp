// The tagging window once for real, on a virtual X server driven by xdotool: it shows three
// loop files compared, then one of them, each screenshot into the build folder's
// screenshots/, and takes an author typed with real keys.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "Application/Tests/TaggingFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

TEST(WindowOnScreen, ShowsOneAndSeveralFilesAndTakesTypedTags)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    QStringList files;
    const char* authors[] = { "Ann Example", "Ann Example", "Bob Sample" };
    for (int i = 0; i < 3; ++i) {
        tagtest::Tags tags;
        tags.information = { "Loop", authors[i], "(c) 2026 Example Records", i == 0 ? "Dry kick pattern" : "Shuffle" };
        tags.key = 50;
        tags.scale = 2;
        tags.genre = "Funk";
        tags.category = "Drums";
        tags.instrument = "Kick";
        tags.descriptors = { "Dry", "Clean" };
        const auto path = loops / ("Funk Beat " + std::to_string(i + 1) + ".aif");
        tagtest::writeAIFF(path, tags);
        files << QString::fromStdString(path.string());
    }
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAGGING_WINDOW_PROGRAM), files);
    ASSERT_TRUE(program.waitForStarted(10000));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"), 30000);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();

    const QString several = uitest::screenshotFolder() + "/tagging-tags-several-files.png";
    const QString one = uitest::screenshotFolder() + "/tagging-tags-one-file.png";
    QFile::remove(several);
    QFile::remove(one);
    program.write(QStringLiteral("shoot %1\n").arg(several).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));
    program.write("select 0\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("selected")), (QStringList { "selected", "1" }));
    program.write(QStringLiteral("shoot %1\n").arg(one).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    // Real keys into the author field: select its text, type, Return.
    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    xdotool({ "windowfocus", "--sync", ready[1], "key", "--clearmodifiers", "ctrl+a" });
    xdotool({ "type", "--delay", "30", "Zed" });
    xdotool({ "key", "Return" });
    program.write("author\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("author")), (QStringList { "author", "Zed" }));

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_FALSE(QImage(several).isNull());
    EXPECT_FALSE(QImage(one).isNull());
}

} // namespace
