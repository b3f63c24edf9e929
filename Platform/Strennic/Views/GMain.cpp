#include "Strennic/Views/GMain.h"

#include <QGuiApplication>

#include <cstdlib>
#include <mutex>

namespace {
std::mutex gInitMutex;
long gInitCount = 0;
} // namespace

long GMain::Init(const GInitInfo& info)
{
    std::lock_guard lock(gInitMutex);
    if (!QCoreApplication::instance()) {
        // Without a display the editors still paint: into images, on Qt's offscreen platform.
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[64] = "strennic";
        static char* argv[] = { name, nullptr };
        // Kept for the life of the process: Qt does not support a second application object.
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        if (info.applicationName && *info.applicationName)
            QCoreApplication::setApplicationName(QString::fromUtf8(info.applicationName));
        (void)application;
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A non-GUI application object cannot paint text.
        return 0;
    }
    ++gInitCount;
    return 1;
}

void GMain::Term()
{
    std::lock_guard lock(gInitMutex);
    if (gInitCount > 0)
        --gInitCount;
}

long GMain::GetInitCount()
{
    std::lock_guard lock(gInitMutex);
    return gInitCount;
}

const char* GMain::GetStrennicVersionName() { return "Strennic 2.4"; }
