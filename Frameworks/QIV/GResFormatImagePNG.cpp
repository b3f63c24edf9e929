/*
 * Builds PNG records; the subtype's trailing space is part of the code that readers compare.
 */
#include "QIV/GResFormatImagePNG.h"

#include "QIV/FourCharCode.h"

namespace QIV {

GResFormatImagePNG::GResFormatImagePNG(const char* name, uint32_t crc, uint32_t size, const uint8_t* data)
    : GResFormat(FourCharCode("imag"), FourCharCode("png "), 0, name, crc, size, data)
{
}

} // namespace QIV
