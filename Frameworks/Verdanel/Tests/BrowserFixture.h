#pragma once
// The browser's tests over the real playback facade: a host with its Configuration and MiddleMan
// on the device without sound, a song at a chosen tempo, recorded windows, a folder of files, and
// user defaults cleared of what the browser keeps.
#include <gtest/gtest.h>

#include "Document/LoopModel.h"
#include "Foundation/Ref.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Verdanel/Tests/BrowserTestSupport.h"

namespace browsertest {

class BrowserFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A browser of the global arrangement with the Configuration, and its record.
    FileBrowser& sharedBrowser();
    RecordedBrowserView& record(FileBrowser& browser) { return RecordedViews::of(browser); }
    static void setSongTempo(float tempo);
    // A file node of the path (which must exist).
    foundation::Ref<FileNode> node(const std::filesystem::path& path) const;
    // A loop of clicks in the folder.
    std::filesystem::path writeLoop(const std::string& name, const ClickLoop& loop = {}) const;

    static inline foundation::Ref<Configuration> configuration;
    static inline foundation::Ref<MiddleMan> middleMan;
    static inline foundation::Ref<LoopModel> song;
    static inline testsupport::TemporaryDirectory* indexFolder = nullptr;

    testsupport::TemporaryDirectory folder;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<RecordedViews> views;
};

} // namespace browsertest
