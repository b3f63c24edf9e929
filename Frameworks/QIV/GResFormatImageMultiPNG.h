#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// A record of a multi-frame PNG image: type 'imag', subtype 'mpng', id 0.
class GResFormatImageMultiPNG : public GResFormat {
public:
    GResFormatImageMultiPNG(const char* name, uint32_t crc, uint32_t size, const uint8_t* data);
};

} // namespace QIV
