#pragma once
#include <filesystem>

#include "Plinthe/IO/CByteSource.h"

namespace loop {

// The bytes of an open file, read with pread so that several threads may share it.
class CFileByteSource : public CByteSource {
public:
    // Throws zeltrix::CException when the file cannot be opened.
    explicit CFileByteSource(const std::filesystem::path& path);
    // The file open at the descriptor, which it takes and closes: the bytes of the very file a
    // caller opened and checked, whatever has taken its name since. Throws zeltrix::CException
    // (having closed it) when it is no regular file.
    explicit CFileByteSource(int descriptor);
    ~CFileByteSource() override;
    CFileByteSource(const CFileByteSource&) = delete;
    CFileByteSource& operator=(const CFileByteSource&) = delete;

    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, void* destination, std::size_t count) const override;
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

} // namespace loop
