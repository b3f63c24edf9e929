#pragma once
// The system beep that tells the user a key or a click was refused. Tests replace the sound by
// a handler of their own, to count beeps.
#include <functional>

namespace ui {

class SystemBeep {
public:
    static void beep();
    // Null brings back the desktop's own beep. Answers the handler replaced.
    static std::function<void()> setHandler(std::function<void()> handler);
};

} // namespace ui
