// Files a user can name, opened for reading: a regular file (also through a symbolic link) is
// kept and read from its descriptor; a named pipe with no writer, a folder and a link naming
// nothing are refused at once with a reason naming the path, never waited on; and the property
// list reader refuses them the same way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/RegularFile.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

TEST(RegularFile, KeepsRegularFilesAndRefusesWhatWouldHangOrIsNoFile)
{
    testsupport::TemporaryDirectory folder;
    const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>kept</string></plist>";
    const fs::path regular = folder / "a.plist";
    std::ofstream(regular, std::ios::binary) << plist;
    const struct {
        const char* what;
        fs::path path;
        std::function<void(const fs::path&)> make;
        bool kept;
        int error; // the errno of a refusal; 0: what is there is no regular file
    } cases[] = {
        { "a regular file", regular, [](const fs::path&) {}, true, 0 },
        { "a symbolic link to a regular file", folder / "link.plist",
            [&](const fs::path& path) { fs::create_symlink(regular, path); }, true, 0 },
        { "a named pipe no program writes into", folder / "pipe.plist",
            [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false, 0 },
        { "a folder", folder / "folder.plist", [](const fs::path& path) { fs::create_directory(path); }, false, 0 },
        { "a symbolic link naming nothing", folder / "dangling.plist",
            [&](const fs::path& path) { fs::create_symlink(folder / "gone.plist", path); }, false, ENOENT },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        each.make(each.path);
        const foundation::RegularFile file = foundation::openRegularFile(each.path);
        EXPECT_EQ(bool(file), each.kept);
        if (each.kept) {
            EXPECT_EQ(file.size, plist.size());
            std::string bytes(plist.size(), '\0');
            EXPECT_EQ(::read(file.descriptor, bytes.data(), bytes.size()), ssize_t(plist.size()));
            EXPECT_EQ(bytes, plist) << "read from the descriptor opened";
            ::close(file.descriptor);
            EXPECT_EQ(foundation::PropertyListSerialization::readFile(each.path).stringValue(), "kept");
            continue;
        }
        EXPECT_EQ(file.descriptor, -1);
        EXPECT_EQ(file.error, each.error);
        const std::string failure = file.failure(each.path);
        EXPECT_NE(failure.find("\"" + each.path.string() + "\""), std::string::npos) << failure;
        EXPECT_NE(failure.find(each.error ? "No such file" : "is not a regular file"), std::string::npos) << failure;
        try {
            foundation::PropertyListSerialization::readFile(each.path);
            ADD_FAILURE() << "read";
        } catch (const foundation::PropertyListError& error) {
            EXPECT_EQ(error.kind(), foundation::PropertyListError::Kind::FileError);
            EXPECT_NE(std::string(error.what()).find(each.path.string()), std::string::npos) << error.what();
        }
    }
}

TEST(RegularFile, ADescriptorThatIsNoRegularFileIsClosed)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const foundation::RegularFile file = foundation::adoptRegularFile(ends[0]);
    EXPECT_FALSE(file);
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1) << "closed";
    ::close(ends[1]);
}

} // namespace
