#pragma once
#include <filesystem>
#include <string_view>

namespace testsupport {

// A fresh directory under the system's temporary folder, removed with its contents on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

// Writes text to a file, creating its folders first.
void writeTextFile(const std::filesystem::path& path, std::string_view text);

// Moves a file's modification time seconds past the file's own and past every time given here before,
// so that a file just rewritten counts as changed however coarse the file system's clock and however
// fast the rewrite came.
void markModifiedLater(const std::filesystem::path& file);

} // namespace testsupport
