#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// A record of a colour-table image: type 'imag', subtype 'col ', id 0.
class GResFormatImageCOL : public GResFormat {
public:
    GResFormatImageCOL(const char* name, uint32_t crc, uint32_t size, const uint8_t* data);
};

} // namespace QIV
