// A save that fails, for whatever reason, leaves the original file byte for
// byte as it was and reports the failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LoopFileTestSupport.h"
#include "Plinthe/CFile.h"
#include "TagSave.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

using namespace looptest;

namespace {

// Fails once a given number of bytes has been written, as a failing disk would.
class FailingWriter : public loop::CAIFWriter {
public:
    FailingWriter(const std::filesystem::path& path, const loop::IFileParserRef& parser, bool isNew, std::size_t budget)
        : loop::CAIFWriter(path, parser, isNew)
        , m_budget(budget)
    {
    }

protected:
    void writeBytesAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        if (size > m_budget)
            throw zeltrix::CException(zeltrix::CException::kGeneric, "Input/output error");
        m_budget -= size;
        loop::CAIFWriter::writeBytesAt(offset, data, size);
    }

private:
    std::size_t m_budget;
};

std::vector<std::int16_t> someAudio(std::size_t frames)
{
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i * 7919) % 65536 - 32768);
    return samples;
}

std::size_t filesIn(const std::filesystem::path& folder)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

void editTags(const loop::IFileRef& file)
{
    auto parser = file->getFileParserRef();
    parser->parse(loop::IFileParser::kParseAll);
    parser->setFileInformation({ "name", "someone else", "", "changed" });
}

} // namespace

TEST(SafeReplace, InjectedWriteErrorLeavesOriginalAndNoTemporaryFile)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(20000), 44100, 2);
    const auto original = fileBytes(path);

    for (std::size_t budget : { std::size_t(0), std::size_t(100), std::size_t(40000) }) {
        SCOPED_TRACE(budget);
        loop::IFileRef file = new loop::CFile(path);
        editTags(file);
        auto failing = [budget](const std::filesystem::path& p, const loop::IFileParserRef& parser, bool isNew) {
            return loop::CAIFWriterRef(new FailingWriter(p, parser, isNew, budget));
        };
        try {
            saveFile(file, path, false, failing);
            FAIL() << "the save reported success";
        } catch (const zeltrix::CException& error) {
            EXPECT_NE(std::string(error.what()).find("Input/output error"), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fileBytes(path) == original);
        EXPECT_EQ(filesIn(folder.path()), 1u);
    }
}

TEST(SafeReplace, WriterReleasedBeforeTheLastSampleLeavesOriginal)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(5000), 44100, 2);
    const auto original = fileBytes(path);
    loop::IFileRef file = new loop::CFile(path);
    editTags(file);
    EXPECT_THROW(
        saveFile(file, path, false, {}, [] { throw std::runtime_error("the copy stopped"); }), std::runtime_error);
    EXPECT_TRUE(fileBytes(path) == original);
    EXPECT_EQ(filesIn(folder.path()), 1u);
}

TEST(SafeReplace, KilledProcessLeavesOriginal)
{
    testsupport::TemporaryDirectory folder;
    const auto path = folder / "loop.aiff";
    writeAIFF(path, someAudio(50000), 44100, 2);
    const auto original = fileBytes(path);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        loop::IFileRef file = new loop::CFile(path);
        editTags(file);
        // Killed in the middle of writing the audio.
        saveFile(file, path, false, {}, [] { ::kill(::getpid(), SIGKILL); });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fileBytes(path) == original);
    loop::IFileRef reopened = new loop::CFile(path); // still a good file
    EXPECT_EQ(readWithPlinthe(path).ints.size(), 100000u);
}

TEST(SafeReplace, FullDiskLeavesOriginalAndReportsTheError)
{
    testsupport::TemporaryDirectory folder;
    const auto mountPoint = folder / "small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=300k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the injected-error and killed-process cases cover the rest";
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount { mountPoint };

    const auto path = mountPoint / "loop.aiff";
    writeAIFF(path, someAudio(50000), 44100, 2); // 200 kB: a second copy does not fit
    const auto original = fileBytes(path);
    loop::IFileRef file = new loop::CFile(path);
    editTags(file);
    try {
        saveFile(file, path, false);
        FAIL() << "the save reported success on a full disk";
    } catch (const zeltrix::CException& error) {
        EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fileBytes(path) == original);
    EXPECT_EQ(filesIn(mountPoint), 1u);
}
