#pragma once
// The tagging window on Qt's offscreen platform over the process's real playback facade (the
// Configuration and MiddleMan of the program, registered as the program does), with a
// scripted dialog service and loop files in a folder of the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QMainWindow>

#include "Application/Tests/TaggingFixtures.h"
#include "Application/ZTDocument.h"
#include "Application/ZTFileList.h"
#include "Application/ZTUIController.h"
#include "Foundation/Ref.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Dialogs/ScriptedDialogService.h"

namespace tagtest {

class TaggingWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T> T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Adds the files through the open panel and selects the given rows.
    void open(const std::vector<std::filesystem::path>& paths);
    void selectRows(const std::vector<int>& rows);
    // A two-second loop of four beats with clicks on the eighths.
    std::filesystem::path writeLoop(const std::string& name, const Tags& tags = {});
    // Runs the event loop until the condition holds, at most for the time given (by default only a
    // guard against a hang).
    bool waitFor(const std::function<bool()>& condition, int milliseconds = int(testsupport::kPatience.count()));
    ZTTaggerSettings* tagger() const { return document->currentTaggerAtIndex(0); }

    testsupport::TemporaryDirectory folder;
    ui::ScriptedDialogService dialogs;
    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    foundation::Ref<ZTDocument> document;
    ZTUIController* controller = nullptr;
    QMainWindow* window = nullptr;
    ZTFileList* list = nullptr;
};

} // namespace tagtest
