#pragma once
// Finding installed applications and starting them with files to open. An application is known
// by its identifier ("com.maker.App") through its desktop entry "com.maker.App.desktop" in the
// applications folder of $XDG_DATA_HOME (else ~/.local/share) or of a folder of $XDG_DATA_DIRS
// (else /usr/local/share and /usr/share), the first found winning. Programs are started
// directly with their arguments, never through a shell, each in a session of its own.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LaunchServices {
public:
    // The desktop entry of the application; none when no launchable entry has the identifier or
    // the identifier is not a plain name.
    static std::optional<std::filesystem::path> applicationForBundleIdentifier(std::string_view identifier);
    // Starts the entry's program for the items (URLs); false when the entry cannot be read or a
    // program does not start.
    static bool openApplication(const std::filesystem::path& desktopEntry, const std::vector<std::string>& itemURLs);
    // Starts one program (looked up on PATH when its name has no slash) without waiting for it.
    static bool startDetached(const std::vector<std::string>& command);

    // What a program told by its end, when it ended within the wait.
    struct Outcome {
        bool started = false;
        bool ended = false; // within the wait; a program still running is left to run
        int status = 0; // its exit status (128 + the signal that ended it)
        std::string errors; // what it wrote on its standard error, when it ended
    };
    // Starts one program as startDetached does and waits at most that long for it to end: an opener
    // that hands its work on ends at once, and its status says whether anything took the work.
    static Outcome startAndWait(const std::vector<std::string>& command, std::chrono::milliseconds wait);
};

} // namespace ui
