#pragma once
// Prompts answered for real: the program alert-program (Platform/UI/Tests/AlertProgram.cpp) shows
// each prompt through the desktop's dialog service on a virtual X server under a window manager,
// and each is ended with Escape, with the window manager's close (as the title bar's close button
// does), and with a click on each of its buttons. For test programs declared with
// WINDOW_PROGRAM alert-program ALERT_PROGRAM.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport/TemporaryDirectory.h"
#include "UI/Dialogs/DialogService.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace uitest {

struct RealAnswers {
    int escape = -99;
    int closed = -99;
    // The answer each button gave when clicked, by the answer it stands for.
    std::map<int, int> clicked;
    // Whether every alert had gone once answered.
    bool closedOnce = true;
};

// The alert's window as the screen shows it, saved as alert-TITLE.png among the screenshots.
inline void saveAlertPicture(const QProcessEnvironment& environment, const QString& window, const std::string& title)
{
    QString name;
    for (const char c : title.substr(0, 48))
        name += std::isalnum(static_cast<unsigned char>(c)) ? QChar::fromLatin1(c) : QChar('-');
    QProcess capture;
    capture.setProcessEnvironment(environment);
    capture.start("/bin/sh", { "-c", "xwd -silent -frame -id \"$0\" | xwdtopnm 2>/dev/null", window });
    if (!capture.waitForFinished(kPatienceMilliseconds))
        capture.kill();
    const QImage shot = QImage::fromData(capture.readAllStandardOutput(), "PPM");
    EXPECT_FALSE(shot.isNull()) << "no picture of the alert " << title;
    if (!shot.isNull())
        shot.save(screenshotFolder() + "/alert-" + name + ".png");
}

// Runs the prompts; an empty result when the tools are missing (the caller skips).
inline std::vector<RealAnswers> answerForReal(const std::vector<ui::AlertRequest>& prompts)
{
    if (!XvfbServer::missingTools().empty() || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return {};
    XvfbServer server;
    EXPECT_TRUE(server.isRunning()) << server.error();
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    QProcess windowManager;
    EXPECT_TRUE(startWindowManager(windowManager, environment));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ALERT_PROGRAM), {});
    EXPECT_TRUE(program.waitForStarted(kPatienceMilliseconds));
    EXPECT_FALSE(lineStartingWith(program, QStringLiteral("ready")).isEmpty());
    const auto field = [](const std::string& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
    };

    std::vector<RealAnswers> answers;
    for (const ui::AlertRequest& prompt : prompts) {
        RealAnswers real;
        // Ends the alert one way; answers what it answered.
        const auto endWith = [&](const std::function<void(const QStringList& shown)>& end) {
            const QString order
                = QStringLiteral("alert %1 %2 %3 %4 %5\n")
                      .arg(field(prompt.defaultButton), field(prompt.alternateButton), field(prompt.otherButton),
                          prompt.cancelReturn ? QString::number(*prompt.cancelReturn) : "-", field(prompt.title));
            program.write(order.toUtf8());
            const QStringList shown = lineStartingWith(program, QStringLiteral("shown"));
            EXPECT_GE(shown.size(), 5) << prompt.title;
            if (shown.size() < 5)
                return -99;
            end(shown);
            const QStringList answer = lineStartingWith(program, QStringLiteral("answer"));
            const QStringList left = lineStartingWith(program, QStringLiteral("alerts"));
            real.closedOnce = real.closedOnce && left.value(1) == QLatin1String("0");
            return answer.size() == 2 ? answer[1].toInt() : -99;
        };
        real.escape = endWith([&](const QStringList& shown) {
            saveAlertPicture(environment, shown[1], prompt.title);
            runXdotool(environment, { "windowactivate", "--sync", shown[1], "key", "--clearmodifiers", "Escape" });
        });
        real.closed = endWith([&](const QStringList& shown) {
            runXdotool(environment, { "windowactivate", "--sync", shown[1], "key", "--clearmodifiers", "alt+F4" });
        });
        for (const int button : { ui::kAlertDefaultReturn, ui::kAlertAlternateReturn, ui::kAlertOtherReturn }) {
            const std::string& title = button == ui::kAlertDefaultReturn ? prompt.defaultButton
                : button == ui::kAlertAlternateReturn                    ? prompt.alternateButton
                                                                         : prompt.otherButton;
            if (title.empty())
                continue;
            real.clicked[button] = endWith([&](const QStringList& shown) {
                for (int at = 2; at + 2 < shown.size(); at += 3)
                    if (shown[at + 2].toInt() == button)
                        runXdotool(environment, { "mousemove", "--sync", shown[at], shown[at + 1], "click", "1" });
            });
        }
        answers.push_back(real);
    }
    program.write("quit\n");
    EXPECT_TRUE(program.waitForFinished(kPatienceMilliseconds));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    windowManager.terminate();
    if (!windowManager.waitForFinished(5000))
        windowManager.kill();
    return answers;
}

} // namespace uitest
