// tagging-save-writer FOLDER AUTHOR MILLISECONDS: the tagging program's saving in a process of its
// own, for tests of two copies of the program saving the same loops at once. Reads every loop file
// of FOLDER into tag models of one document and sets AUTHOR as the author of each; then saves them
// one by one through the save controller, saying "at N" before the Nth (from 0) and going on once
// a line comes on its standard input, so that a test starts both copies' saves of each file
// together. Each save waits MILLISECONDS while it holds the file it checked and read (where
// another save would come between); every question is answered with its default button. Then
// says "asked TITLE" for each question or alert, in order, and "saved N" for the N files saved.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTaggerSettings.h"
#include "Plinthe/Sources/MediaManager.h"
#include "UI/Application/Application.h"
#include "UI/Dialogs/ScriptedDialogService.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::filesystem::path folder = argv[1];
    const std::string author = argv[2];
    const auto pause = std::chrono::milliseconds(std::stoi(argv[3]));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    ui::Application application(qtArgc, argv);
    ZTMainController::initialize();
    ui::ScriptedDialogService dialogs;

    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".aif")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::size_t saved = 0;
    {
        auto document = foundation::make<ZTDocument>();
        std::vector<foundation::Ref<ZTTaggerSettings>> taggers;
        std::vector<ZTTaggerSettings*> edited;
        for (const auto& path : paths) {
            taggers.push_back(tagtest::tagger(*document, path));
            taggers.back()->setAuthor(author);
            edited.push_back(taggers.back().get());
        }
        ZTSaveController::setBeforeCopyHook([pause](const std::string&) { std::this_thread::sleep_for(pause); });
        auto saving = foundation::make<ZTSaveController>();
        for (std::size_t index = 0; index < edited.size(); ++index) {
            std::printf("at %zu\n", index);
            std::fflush(stdout);
            std::string go;
            if (!std::getline(std::cin, go))
                return 3;
            saving->saveSettingsInArray({ edited[index] });
            saved += edited[index]->isEdited() ? 0 : 1;
        }
    }
    for (const ui::AlertRequest& alert : dialogs.alerts())
        std::printf("asked %s\n", alert.title.c_str());
    std::printf("saved %zu\n", saved);
    std::fflush(stdout);
    MediaManager::sharedMediaManager()->removeAllSources();
    return 0;
}
