/*
 * Builds colour-table records; the subtype keeps its trailing space to fill four characters.
 */
#include "QIV/GResFormatImageCOL.h"

#include "QIV/FourCharCode.h"

namespace QIV {

GResFormatImageCOL::GResFormatImageCOL(const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : GResFormat(FourCharCode("imag"), FourCharCode("col "), 0, name, crc, size, data)
{
}

} // namespace QIV
