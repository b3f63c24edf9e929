/*
 * Checks the image generator and the built library from outside, through child processes and
 * temporary files. Generator output is compared between runs and with the table's bytes, and a
 * running checksum pins the table's content. Other tests pass the images to pngcheck, decode the
 * contact sheet and inspect the library's dependencies. Tests that need pngcheck or readelf are
 * skipped when the tool cannot be started.
 */
#include "QIV/Tests/ChildProcess.h"
#include "QIV/Tests/DecodedPng.h"

#include "QIV/ResourceMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Owns a temporary directory and removes it with its contents on destruction. The path stays empty
// if creation failed.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "qiv-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDirectory()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Maps each regular file's path relative to root to its bytes, so trees under different roots can
// be compared by key.
std::map<std::string, std::string> readTree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
    return files;
}

TEST(GeneratedOutput, TwoRunsWriteTheSameBytesAsTheLibraryHolds)
{
    ScratchDirectory first, second;
    ASSERT_FALSE(first.path().empty());
    ASSERT_EQ(ChildProcess::run({ QIV_IMAGE_GENERATOR, first.path().string() }).exitStatus, 0);
    ASSERT_EQ(ChildProcess::run({ QIV_IMAGE_GENERATOR, second.path().string() }).exitStatus, 0);
    auto a = readTree(first.path()), b = readTree(second.path());
    ASSERT_EQ(a.size(), 130u + 10u) << "130 images, 9 sources and one header";
    for (const auto& [name, bytes] : a) {
        // Checked first because operator[] on the next line would insert an empty string for a
        // missing name.
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b[name]) << name << " differs between runs";
    }
    // Ties the library to the generator: each record must equal the PNG of the same name. A
    // missing file yields an empty string and fails the comparison.
    for (int32_t i = 0; i < ResMapElements; ++i) {
        const QIV::GResFormat* record = ResMap[i].record;
        std::string built(reinterpret_cast<const char*>(record->GetData()), record->GetSize());
        EXPECT_TRUE(a["images/" + std::string(ResMap[i].name) + ".png"] == built) << ResMap[i].name;
    }
}

TEST(GeneratedOutput, TableHoldsTheRecordedBytes)
{
    // The artwork is drawn without randomness from outside, so every build on every machine
    // must produce exactly these bytes. After a deliberate change to the artwork, record the
    // values this test reports.
    uLong digest = crc32(0L, nullptr, 0);
    size_t total = 0;
    for (int32_t i = 0; i < ResMapElements; ++i) {
        // Each call continues from the previous digest, so the result depends on the table's order
        // as well as on its bytes.
        digest = crc32(digest, ResMap[i].record->GetData(), ResMap[i].record->GetSize());
        total += ResMap[i].record->GetSize();
    }
    EXPECT_EQ(total, 1660609u);
    EXPECT_EQ(digest, 0x88D06761u) << "digest 0x" << std::hex << digest;
}

TEST(GeneratedOutput, PngcheckAcceptsEveryImage)
{
    // Any exit status from 0 up proves that the program started; -1 means it did not.
    if (ChildProcess::run({ "pngcheck", "-h" }).exitStatus < 0)
        GTEST_SKIP() << "pngcheck is not installed (scripts/install-deps.sh installs it)";
    ScratchDirectory directory;
    std::vector<std::string> command = { "pngcheck", "-q" };
    for (int32_t i = 0; i < ResMapElements; ++i) {
        fs::path file = directory.path() / (std::string(ResMap[i].name) + ".png");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before pngcheck opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(ResMap[i].record->GetData()), ResMap[i].record->GetSize());
        command.push_back(file.string());
    }
    // One run checks all files, so the command grows to two fixed arguments and one path per
    // image.
    ChildProcess check = ChildProcess::run(command);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

TEST(GeneratedOutput, ContactSheetIsOnePictureOfAllImages)
{
    ScratchDirectory directory;
    fs::path sheet = directory.path() / "sheet.png";
    ASSERT_EQ(ChildProcess::run({ QIV_IMAGE_GENERATOR, "--contact-sheet", sheet.string() }).exitStatus, 0);
    std::string bytes = readFile(sheet);
    DecodedPng png = DecodedPng::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 1800u);
    EXPECT_GT(png.height, 1000u);
    // An unknown option must be refused with status 2, distinct from the -1 of a failed start.
    EXPECT_EQ(ChildProcess::run({ QIV_IMAGE_GENERATOR, "--bogus", sheet.string() }).exitStatus, 2);
}

TEST(GeneratedOutput, LibraryNeedsOnlyTheCLibrary)
{
    Dl_info info {};
    // A function's address leads to the library itself; data may have been copied into the program.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetRessource), &info), 0);
    ChildProcess dump = ChildProcess::run({ "readelf", "-d", info.dli_fname });
    if (dump.exitStatus < 0)
        GTEST_SKIP() << "readelf is not available";
    ASSERT_EQ(dump.exitStatus, 0);
    std::istringstream lines(dump.output);
    std::string line;
    int needed = 0;
    while (std::getline(lines, line)) {
        auto open = line.find("(NEEDED)");
        if (open == std::string::npos)
            continue;
        // Takes the text between the brackets: "[libc.so.6]" becomes "libc.so.6". The rfind calls
        // with position 0 below are prefix tests, so version suffixes do not matter.
        std::string library = line.substr(line.find('[') + 1);
        library = library.substr(0, library.find(']'));
        ++needed;
        // Sanitizer builds add their runtimes; nothing else may appear.
        bool allowed = library.rfind("libc.so", 0) == 0 || library.rfind("ld-linux", 0) == 0
            || library.rfind("libasan", 0) == 0 || library.rfind("libubsan", 0) == 0
            || library.rfind("libtsan", 0) == 0;
        EXPECT_TRUE(allowed) << library;
    }
    // Without this, output in which no NEEDED line was recognised would pass unnoticed.
    EXPECT_GT(needed, 0);
}

} // namespace
