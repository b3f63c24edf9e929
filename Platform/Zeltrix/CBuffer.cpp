/*
 * Value-initialises the bytes when clear is true and skips that write when it is false.
 */
#include "Zeltrix/CBuffer.h"

namespace zeltrix {

CBuffer::CBuffer(std::size_t byteCount, bool clear)
    : m_data(clear ? std::make_unique<std::byte[]>(byteCount) : std::make_unique_for_overwrite<std::byte[]>(byteCount))
    , m_byteCount(byteCount)
{
}

} // namespace zeltrix
