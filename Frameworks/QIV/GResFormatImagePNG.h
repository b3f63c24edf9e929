#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// A record of a PNG image: type 'imag', subtype 'png ', id 0.
class GResFormatImagePNG : public GResFormat {
public:
    GResFormatImagePNG(const char* name, uint32_t crc, uint32_t size, const uint8_t* data);
};

} // namespace QIV
