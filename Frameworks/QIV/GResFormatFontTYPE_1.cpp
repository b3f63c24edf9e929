/*
 * Builds Type 1 font records; only name, check value, size and bytes come from the caller.
 */
#include "QIV/GResFormatFontTYPE_1.h"

#include "QIV/FourCharCode.h"

namespace QIV {

GResFormatFontTYPE_1::GResFormatFontTYPE_1(const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : GResFormat(FourCharCode("font"), FourCharCode("typ1"), 0, name, crc, size, data)
{
}

} // namespace QIV
