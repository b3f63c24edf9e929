// Input: a user defaults file, as a user or an older version may leave it. The defaults read
// from it give the browser what it keeps there (favourites, custom keyword buttons, the tab and
// search type chosen last, the results table's columns, the window's frame, the preview's gain
// range); the shared browser's window is then made offscreen, shown and painted in the tabs that
// show them, and closed as the program quits, writing back what it keeps. Whatever was stored,
// the browser comes up and writes back a tab it has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QWidget>

#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UserDefaults.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "UI/Application/Application.h"
#include "Verdanel/Files/FileBrowser.h"

namespace {

namespace fs = std::filesystem;

const std::string kKeys[]
    = { LoopFileBrowserFavoritesKey, LoopFileBrowserCustomButtonsKey, LoopFileBrowserSelectedTabKey,
          LoopFileBrowserFileInfoVisibleKey, LoopFileBrowserSelectedSearchTypeKey, LoopSearchKeepCloseToProjectKeyKey,
          LoopSearchResultCountKey, LoopMinimumGainKey, LoopMaximumGainKey, LoopDefaultRowGainKey,
          "NSTableView Columns SearchResults", std::string("NSWindow Frame ") + FileBrowser::kFrameName };

const char* const kDomain = "browser-state";

void paintEveryWindow()
{
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            (void)widget->grab();
}

} // namespace

// Fontconfig keeps caches for the life of the process, reached only from its own statics.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/browser-state-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
    static int argc = 1;
    static char name[] = "browser-state-fuzzer";
    static char* argv[] = { name, nullptr };
    new ui::Application(argc, argv); // lives as long as the process
    fs::create_directories(foundation::UserDefaults::defaultsFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    foundation::ThreadKindMark mainThread(foundation::ThreadKind::Main);
    // The file is read as the program reads its own, then what the browser keeps is taken from it.
    const fs::path folder = foundation::UserDefaults::defaultsFolder();
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(kDomain, 0) == 0)
            fs::remove(entry.path());
    if (std::FILE* file = std::fopen((folder / (std::string(kDomain) + ".plist")).c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    {
        const foundation::UserDefaults stored(kDomain);
        for (const std::string& key : kKeys) {
            if (const std::optional<foundation::PropertyList> value = stored.objectForKey(key))
                LoopPreferences::setObject(*value, key);
            else
                LoopPreferences::removeObjectForKey(key);
        }
    }

    FileBrowser* browser = FileBrowser::sharedFileBrowser();
    browser->showWindow();
    // The tabs that show what was stored: the favourites' list and the keyword buttons.
    for (const char* tab : { FileBrowser::kFavoritesTab, FileBrowser::kSearchTab }) {
        browser->syncTabView(tab);
        paintEveryWindow();
    }
    foundation::NotificationCenter::defaultCenter().post(foundation::ApplicationWillTerminateNotification);
    QCoreApplication::processEvents();

    const std::string tab = LoopPreferences::stringForKey(LoopFileBrowserSelectedTabKey);
    if (tab != FileBrowser::kComputerTab && tab != FileBrowser::kFavoritesTab && tab != FileBrowser::kSearchTab) {
        std::fprintf(stderr, "the browser wrote back a tab it does not have: %s\n", tab.c_str());
        std::abort();
    }
    return 0;
}
