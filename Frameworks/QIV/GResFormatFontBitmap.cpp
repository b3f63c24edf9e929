/*
 * Builds bitmap font records by handing GResFormat a fixed type, subtype and zero id.
 */
#include "QIV/GResFormatFontBitmap.h"

#include "QIV/FourCharCode.h"

namespace QIV {

GResFormatFontBitmap::GResFormatFontBitmap(const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : GResFormat(FourCharCode("font"), FourCharCode("bitm"), 0, name, crc, size, data)
{
}

} // namespace QIV
