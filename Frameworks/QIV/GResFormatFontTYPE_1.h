#pragma once

#include "QIV/GResFormat.h"

namespace QIV {

// A record of a Type 1 font: type 'font', subtype 'typ1', id 0.
class GResFormatFontTYPE_1 : public GResFormat {
public:
    GResFormatFontTYPE_1(const char* name, uint32_t crc, uint32_t size, const uint8_t* data);
};

} // namespace QIV
