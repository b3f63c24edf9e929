#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// A record of a bitmap font: type 'font', subtype 'bitm', id 0.
class GResFormatFontBitmap : public GResFormat {
public:
    GResFormatFontBitmap(const char* name, uint32_t crc, uint32_t size, const uint8_t* data);
};

} // namespace QIV
