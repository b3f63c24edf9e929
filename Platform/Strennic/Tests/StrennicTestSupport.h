#pragma once
// Helpers of the editor tests: the toolkit started once, event records as a
// host sends them, screenshots under the build folder's screenshots/, and
// what tests of real windows on a virtual X server share.
#include "Strennic/Core/GEventRecord.h"
#include "Strennic/Views/GMain.h"
#include "TestSupport/BuildFolder.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>

#include <cstdlib>
#include <functional>
#include <string>

namespace strennic_test {

inline void StartToolkit()
{
    static const long started = GMain::Init(GInitInfo { nullptr, "Tolvarin", nullptr });
    (void)started;
}

inline GEventRecord Record(
    std::uint16_t what, long h = 0, long v = 0, std::uint16_t modifiers = 0, std::uint32_t message = 0)
{
    GEventRecord record;
    record.what = what;
    record.whereH = static_cast<std::int16_t>(h);
    record.whereV = static_cast<std::int16_t>(v);
    record.modifiers = modifiers;
    record.message = message;
    return record;
}

inline GEventRecord Down(long h, long v, std::uint16_t modifiers = 0)
{
    return Record(GEventRecord::kMouseDown, h, v, modifiers);
}
inline GEventRecord Up(long h, long v) { return Record(GEventRecord::kMouseUp, h, v); }
inline GEventRecord Idle() { return Record(GEventRecord::kNullEvent); }
inline GEventRecord Key(char character, std::uint16_t modifiers = 0)
{
    return Record(GEventRecord::kKeyDown, 0, 0, modifiers, static_cast<std::uint8_t>(character));
}
inline GEventRecord Wheel(long h, long v, int steps)
{
    return Record(GEventRecord::kMouseWheel, h, v, 0, static_cast<std::uint32_t>(steps));
}

// Saves a picture as screenshots/<name>.png in the build folder; answers the path.
inline std::string SaveScreenshot(const QImage& picture, const std::string& name)
{
    const std::string path = (testsupport::screenshotFolder() / (name + ".png")).string();
    picture.save(QString::fromStdString(path), "PNG");
    return path;
}

// How long a test waits for what the editor or the display does: only a guard against a hang, so
// long that a loaded machine never reaches it while the code works.
inline constexpr int kPatienceMilliseconds = int(testsupport::kPatience.count());

// Runs Qt's events until done() holds, at most for the time given; answers whether it held. Events
// run at least once before it gives up, however late a loaded machine comes to look.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = kPatienceMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (timer.elapsed() > milliseconds)
            return done();
    }
    return true;
}

// Whether the virtual X server and the input tool of real-window tests are installed.
inline bool HaveRealWindowTools()
{
    return !QStandardPaths::findExecutable("xdotool").isEmpty() && !QStandardPaths::findExecutable("Xvfb").isEmpty();
}

// The process's windows go to that X display, through Qt's X platform; before the application is made.
inline void UseDisplay(const std::string& display)
{
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace strennic_test
