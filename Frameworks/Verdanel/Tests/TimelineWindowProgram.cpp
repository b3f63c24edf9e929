// verdanel-timeline-window PNG: shows the demo timeline in a real window, says
// "ready <window id> <pixels per beat>" once the window is on screen, and waits for real input:
// when the zoom has changed (a click and the Up key, sent with xdotool) it photographs the
// window from the screen into PNG, says "zoom <pixels per beat>" and quits. Gives up once the test
// that started it has gone.
#include <cstdio>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "UI/Application/Application.h"
#include "UI/Tests/WindowProgram.h"
#include "Verdanel/Tests/TimelineDemoWindow.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: verdanel-timeline-window OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    ui::Application application(argc, argv);
    TimelineDemoWindow window;
    window.show();
    window.raise();
    window.activateWindow();
    const float startZoom = window.timeline().pixelsPerBeat();

    bool announced = false;
    uitest::WindowProgram program(application);
    program.pending = [&] {
        if (!announced) {
            if (!window.windowHandle() || !window.windowHandle()->isExposed())
                return false;
            announced = true;
            uitest::say(QStringLiteral("ready %1 %2").arg(window.winId()).arg(startZoom));
            return false;
        }
        if (window.timeline().pixelsPerBeat() == startZoom)
            return false;
        window.repaint();
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const bool saved = shot.save(output, "PNG");
        uitest::say(QStringLiteral("zoom %1").arg(window.timeline().pixelsPerBeat()));
        application.exit(saved ? 0 : 1);
        return true;
    };
    return application.exec();
}
