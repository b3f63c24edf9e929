#pragma once
#include "Plinthe/IO/CByteSource.h"

namespace loop {

// Bytes held in memory; the source does not copy them.
class CMemoryByteSource : public CByteSource {
public:
    CMemoryByteSource(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data))
        , m_size(size)
    {
    }
    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, void* destination, std::size_t count) const override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace loop
