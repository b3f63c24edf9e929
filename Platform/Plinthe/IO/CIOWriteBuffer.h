#pragma once
// A buffer of samples on its way to a file, with the file position it belongs at.
#include "Plinthe/IO/CIOBuffer.h"

namespace loop {

class CIOWriteBuffer : public CIOBuffer {
public:
    using CIOBuffer::CIOBuffer;

    std::uint64_t getFirstSample() const noexcept { return m_firstSample; }
    void setFirstSample(std::uint64_t sample) noexcept { m_firstSample = sample; }

private:
    std::uint64_t m_firstSample = 0;
};

} // namespace loop
