#pragma once
// Random-access bytes of a file or of memory, so that one chunk walker serves
// files on disk and fuzzed buffers alike.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace loop {

class CByteSource {
public:
    virtual ~CByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly count bytes at offset; false when they are not all there.
    virtual bool readAt(std::uint64_t offset, void* destination, std::size_t count) const = 0;
};

} // namespace loop
