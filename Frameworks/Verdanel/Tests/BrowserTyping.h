#pragma once
// What tests of programs on a virtual X server type into the loop browser, through xdotool.
#include <filesystem>

#include <QProcessEnvironment>
#include <QString>

#include "UI/Tests/ApplicationEnvironment.h"

namespace browsertest {

// Down the browser's Computer tab to the folder, from the top: each folder's name typed and opened
// with Return, with a pause after each so that the list's typing starts afresh for the next name.
// The browser's window has the keyboard.
inline void typeDownToFolder(const QProcessEnvironment& environment, const std::filesystem::path& folder)
{
    for (const std::filesystem::path& part : folder) {
        if (part.empty())
            continue;
        uitest::runXdotool(environment, { "type", "--delay", "60", QString::fromStdString(part.string()) });
        uitest::runXdotool(environment, { "key", "Return" });
        uitest::runXdotool(environment, { "sleep", "0.7" });
    }
}

} // namespace browsertest
