// verdanel-timeline-window PNG: shows the demo timeline in a real window, says
// "ready <window id> <pixels per beat>" once the window is on screen, and waits for real input:
// when the zoom has changed (a click and the Up key, sent with xdotool) it photographs the
// window from the screen into PNG, says "zoom <pixels per beat>" and quits. Gives up after 20 s.
#include <cstdio>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "UI/Application/Application.h"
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
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!announced) {
            if (!window.windowHandle() || !window.windowHandle()->isExposed())
                return;
            announced = true;
            std::printf("ready %llu %g\n", static_cast<unsigned long long>(window.winId()), startZoom);
            std::fflush(stdout);
            return;
        }
        if (window.timeline().pixelsPerBeat() == startZoom)
            return;
        poll.stop();
        window.repaint();
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const bool saved = shot.save(output, "PNG");
        std::printf("zoom %g\n", window.timeline().pixelsPerBeat());
        std::fflush(stdout);
        application.exit(saved ? 0 : 1);
    });
    poll.start(20);
    QTimer::singleShot(20000, &application, [&] { application.exit(3); });
    return application.exec();
}
