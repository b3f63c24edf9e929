// Screenshots land in the build folder whoever starts the program and from wherever: the test runner
// names the folder, and a program started by hand from the checkout finds it above itself.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport/BuildFolder.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

TEST(BuildFolder, TheRunnersFolderIsTakenAsItIs)
{
    testsupport::TemporaryDirectory folder;
    testsupport::ScopedVariable build("TESSARYN_BINARY_DIR", folder.path().c_str());
    EXPECT_EQ(testsupport::buildFolder(), folder.path());
    EXPECT_EQ(testsupport::screenshotFolder(), folder.path() / "screenshots");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "screenshots"));
}

TEST(BuildFolder, AProgramStartedByHandElsewhereFindsTheBuildFolderAboveItself)
{
    testsupport::TemporaryDirectory elsewhere;
    const std::filesystem::path started = std::filesystem::current_path();
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    testsupport::ScopedVariable build("TESSARYN_BINARY_DIR", nullptr);
    const std::filesystem::path found = testsupport::buildFolder();
    const std::filesystem::path shots = testsupport::screenshotFolder();
    ASSERT_EQ(::chdir(started.c_str()), 0);

    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(std::filesystem::exists(found / "CMakeCache.txt")) << found;
    EXPECT_EQ(program.string().rfind(found.string() + "/", 0), 0u) << program << " is not below " << found;
    EXPECT_EQ(shots, found / "screenshots");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing is written where the program was started";
}

} // namespace
