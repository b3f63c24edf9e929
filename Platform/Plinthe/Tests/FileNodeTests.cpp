// File nodes: the type of a path, aliases and their targets, a folder's entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Foundation/Exception.h"
#include "Plinthe/Support/FileNode.h"
#include "Plinthe/Support/NodeTypesHelper.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs.
void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(FileNode, TheTypeOfAPath)
{
    testsupport::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "Loops");
    // The length of 12 is given because the text holds zero bytes; without it the string would end
    // after "FORM". The literal is split because \x04 would otherwise take the A of "AIFF" as
    // another hex digit.
    writeBytes(folder / "beat.aif",
        std::string("FORM\0\0\0\x04"
                    "AIFF",
            12));
    // AIFF bytes under a .wav name: the content must win over the extension.
    writeBytes(folder / "named like aiff.wav",
        std::string("FORM\0\0\0\x04"
                    "AIFF",
            12));
    writeBytes(folder / "pad.wav",
        std::string("RIFF\0\0\0\x04"
                    "WAVE",
            12));
    // The reverse case: the bytes are no movie, so only the name can decide, and its capitals must
    // not matter.
    writeBytes(folder / "clip.MOV", "not read");
    writeBytes(folder / "notes.txt", "text");
    std::filesystem::create_symlink(folder / "Loops", folder / "Shortcut");
    // The target is never created. The link must still count as an alias, which shows that the
    // link itself is looked at.
    std::filesystem::create_symlink(folder / "gone", folder / "Dangling");

    const std::pair<const char*, std::int32_t> cases[] = { { "Loops", FileNode::kFolder },
        { "beat.aif", FileNode::kAIFFFile }, { "named like aiff.wav", FileNode::kAIFFFile },
        { "pad.wav", FileNode::kWAVEFile }, { "clip.MOV", FileNode::kMovieFile }, { "notes.txt", FileNode::kOtherFile },
        { "Shortcut", FileNode::kAlias }, { "Dangling", FileNode::kAlias }, { "missing", -1 } };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(NodeTypesHelper::getNodeType((folder / name).string()), type) << name;
    EXPECT_TRUE(NodeTypesHelper::isAudioNodeType(FileNode::kWAVEFile));
    EXPECT_FALSE(NodeTypesHelper::isAudioNodeType(FileNode::kMovieFile));

    EXPECT_FALSE(FileNode::initWithFullPath((folder / "missing").string(), nullptr, ""));
    auto shortcut = FileNode::initWithFullPath((folder / "Shortcut").string(), nullptr, "");
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->displayName(), "Shortcut");
    EXPECT_FALSE(shortcut->isDirectory()) << "an alias is no folder";
    EXPECT_TRUE(shortcut->isContainer());
    // Compared with the canonical path, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(shortcut->resolveFilePath(), std::filesystem::canonical(folder / "Loops").string());
    // A dangling alias still gets a node; only resolving it yields nothing.
    EXPECT_FALSE(FileNode::initWithFullPath((folder / "Dangling").string(), nullptr, "")->resolveFilePath());
}

TEST(FileNode, AFoldersEntriesInOrderWithoutHiddenOnes)
{
    testsupport::TemporaryDirectory folder;
    // Created out of order, so that the expected order cannot come from creation.
    for (const char* name : { "beta.aif", "Alpha", "gamma.txt", ".hidden" })
        writeBytes(folder / name, "x");
    std::filesystem::create_directory(folder / "Zeta");
    auto root = FileNode::initWithFullPath(folder.path().string(), nullptr, "Top");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->displayName(), "Top");
    std::vector<std::string> names;
    for (const auto& child : root->children()) {
        names.push_back(child->displayName());
        EXPECT_EQ(child->parent(), root.get());
    }
    // Case is ignored: by plain byte order "Zeta" would come before "beta.aif". The folder is
    // sorted in among the files.
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "beta.aif", "gamma.txt", "Zeta" }));

    // Read once until asked to read again.
    writeBytes(folder / "delta", "x");
    // Five visible entries are on disk by now; four shows that the first listing was kept.
    EXPECT_EQ(root->children().size(), 4u);
    root->invalidateChildren();
    EXPECT_EQ(root->children().size(), 5u);

    // A folder that went has no entries; one that cannot be read raises the exception named
    // for file nodes (the superuser reads every folder).
    auto gone = FileNode::initWithFullPath((folder / "Zeta").string(), nullptr, "");
    // Removed after its node was made but before its children were first read, so the listing
    // itself meets the missing folder.
    std::filesystem::remove(folder / "Zeta");
    EXPECT_TRUE(gone->children().empty());
    std::filesystem::create_directory(folder / "Locked");
    std::filesystem::permissions(folder / "Locked", std::filesystem::perms::none);
    auto unreadable = FileNode::initWithFullPath((folder / "Locked").string(), nullptr, "");
    if (::geteuid() != 0) {
        try {
            unreadable->children();
            // Without this, a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << "an unreadable folder listed";
        } catch (const foundation::Exception& exception) {
            EXPECT_EQ(exception.name(), FileNode::kExceptionName);
        }
    }
    // Gives the owner's rights back, so that the folder can be listed again when the temporary
    // directory is cleared.
    std::filesystem::permissions(folder / "Locked", std::filesystem::perms::owner_all);
}
