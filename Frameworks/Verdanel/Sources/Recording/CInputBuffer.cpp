/*
 * Carries one cycle's bytes together with their time stamp; a negative size becomes zero instead
 * of a huge std::size_t.
 */
#include "Verdanel/Recording/CInputBuffer.h"

namespace loop {

CInputBuffer::CInputBuffer(AudioTimeStamp timeStamp, int size)
    : CIOWriteBuffer(std::size_t(size > 0 ? size : 0))
    , m_timeStamp(timeStamp)
{
}

void CInputBuffer::writeBufferAndTime(const AudioTimeStamp* timeStamp, const void* bytes, std::size_t count) noexcept
{
    writeBytesToBuffer(bytes, count);
    m_timeStamp = *timeStamp;
}

} // namespace loop
