// Every kind of window the programs have keeps its place through ui::WindowFrame: started three
// times under a window manager that frames it with a title bar, it comes up with the same frame
// each time, wholly on the screen, the first time too; an effect's editor moved and closed by the
// user opens where it was left, in the same run and after a restart; a frame kept from a larger
// screen is put back onto this one.
#include <gtest/gtest.h>

#include <chrono>

#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

struct Shown {
    QRect frame;
    int decoration = 0;
    QString client;
};

TEST(WindowFrame, EveryKindOfWindowComesBackWhereItWasWhollyOnTheScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "no window manager to frame the windows";
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    QProcess windowManager;
    // Windows come up once the manager frames them.
    ASSERT_TRUE(uitest::startWindowManager(windowManager, environment));
    const QRect screen(0, 0, 1280, 800);

    auto start = [&](const QString& kind, const QStringList& extra = {}) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(WINDOW_FRAME_PROGRAM), QStringList { kind } + extra);
        EXPECT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        const QStringList said = uitest::lineStartingWith(program, QStringLiteral("frame"));
        Shown shown;
        if (said.size() == 7) {
            shown.frame = QRect(said[2].toInt(), said[3].toInt(), said[4].toInt(), said[5].toInt());
            shown.decoration = said[6].toInt();
            // Where the server itself has the window's contents.
            shown.client
                = uitest::runXdotool(environment, { "getwindowgeometry", said[1] }).split('\n').value(1).trimmed();
        }
        program.write("quit\n");
        EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors;
        EXPECT_EQ(said.size(), 7) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        return shown;
    };

    for (const char* kind : { "main", "placed", "dialog", "tool" }) {
        SCOPED_TRACE(kind);
        const Shown first = start(QString::fromLatin1(kind));
        ASSERT_FALSE(first.frame.isEmpty());
        EXPECT_GT(first.decoration, 0) << "the window manager gave the window a title bar";
        EXPECT_TRUE(screen.contains(first.frame)) << "the whole frame is on the screen the first time";
        for (int again = 0; again < 2; ++again) {
            const Shown next = start(QString::fromLatin1(kind));
            EXPECT_EQ(next.frame, first.frame) << "start " << again + 2;
            EXPECT_EQ(next.client.toStdString(), first.client.toStdString());
        }
    }

    // An effect's editor moved and closed by the user opens where it was left: again in the same
    // run, and after a restart.
    {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(WINDOW_FRAME_PROGRAM), { QStringLiteral("tool") });
        ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        auto said = [&] {
            const QStringList line = uitest::lineStartingWith(program, QStringLiteral("frame"));
            EXPECT_EQ(line.size(), 7) << program.readAllStandardError().toStdString();
            return std::pair(line.value(1),
                QRect(line.value(2).toInt(), line.value(3).toInt(), line.value(4).toInt(), line.value(5).toInt()));
        };
        const auto [first, opened] = said();
        ASSERT_FALSE(opened.isEmpty());
        const QPoint target = opened.topLeft() + QPoint(opened.x() > 300 ? -240 : 240, opened.y() > 200 ? -150 : 150);
        uitest::runXdotool(
            environment, { "windowmove", "--sync", first, QString::number(target.x()), QString::number(target.y()) });
        // The move reaches the program by the X server, the order by its input: asked until it has.
        QRect moved;
        const QPoint from = opened.topLeft();
        testsupport::waitUntil([&] {
            program.write("frame\n");
            moved = said().second;
            return moved.topLeft() != from;
        });
        EXPECT_NE(moved.topLeft(), opened.topLeft()) << "the window manager moved it";
        // Pressed again, as a user would, while the window stays: a loaded window manager may take a
        // press before the window it makes active is, and the press is lost.
        const auto close = [&, window = first] {
            uitest::runXdotool(
                environment, { "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4" }, false);
            return std::chrono::steady_clock::now();
        };
        auto pressed = close();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            if (uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", "^Frame tool$" }, false)
                    .isEmpty())
                return true;
            if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(3))
                pressed = close();
            return false;
        })) << "closed by the user";
        program.write("reopen\n");
        const auto [second, reopened] = said();
        EXPECT_NE(second, first) << "a new window";
        EXPECT_EQ(reopened, moved) << "opened again where it was left";
        program.write("quit\n");
        EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
        EXPECT_EQ(start(QStringLiteral("tool")).frame, moved) << "and there after a restart";
    }

    // Kept from a larger screen, beyond this one's bottom right: back wholly on this screen.
    const Shown fitted = start(QStringLiteral("main"), { QStringLiteral("1900 1000 900 700") });
    EXPECT_TRUE(screen.contains(fitted.frame)) << fitted.frame.x() << " " << fitted.frame.y();
    EXPECT_EQ(start(QStringLiteral("main")).frame, fitted.frame);

    windowManager.terminate();
    if (!windowManager.waitForFinished(5000))
        windowManager.kill();
}

} // namespace
