/*
 * Serves reads from a block of memory and refuses a range that is not wholly inside it.
 */
#include "Plinthe/IO/CMemoryByteSource.h"

#include <cstring>

namespace loop {

bool CMemoryByteSource::readAt(std::uint64_t offset, void* destination, std::size_t count) const
{
    // Subtracting rather than adding keeps a huge offset or count from wrapping around.
    if (offset > m_size || count > m_size - offset)
        return false;
    if (count > 0)
        std::memcpy(destination, m_data + offset, count);
    return true;
}

} // namespace loop
