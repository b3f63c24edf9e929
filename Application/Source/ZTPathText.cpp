#include "Application/ZTPathText.h"

#include <filesystem>

#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/LocalizedString.h"

std::string ZTPathText::macPathFromUnixPath(const std::string& path)
{
    MAIN_THREAD;
    namespace fs = std::filesystem;
    fs::path file(path);
    std::string component = file.filename().string();
    fs::path parent = file.parent_path();
    if (parent.filename().string() == LocalizedString::forKey("CONVERTED_TO_AIFF_FOLDER")) {
        component = parent.filename().string() + ":" + component;
        parent = parent.parent_path();
    }
    std::string display;
    for (const auto& part : parent) {
        const std::string name = part.string();
        if (name.empty() || name == "/")
            continue;
        if (!display.empty())
            display += ":";
        display += name;
    }
    return display + ":" + component;
}
