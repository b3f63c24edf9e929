/*
 * Builds multi-frame PNG records, leaving all storage and access to the GResFormat base class.
 */
#include "QIV/GResFormatImageMultiPNG.h"

#include "QIV/FourCharCode.h"

namespace QIV {

GResFormatImageMultiPNG::GResFormatImageMultiPNG(const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : GResFormat(FourCharCode("imag"), FourCharCode("mpng"), 0, name, crc, size, data)
{
}

} // namespace QIV
