/*
 * Writes an object's address as bare lowercase hexadecimal digits for description texts.
 */
#include "Document/InterfaceBoundary.h"

#include <cinttypes>
#include <cstdint>

namespace loop {

std::string objectAddressText(const void* object)
{
    return zeltrix::formatString("%" PRIxPTR, reinterpret_cast<std::uintptr_t>(object));
}

} // namespace loop
