#pragma once

#include "QIV/GResFormat.h"

#include <cstdint>

namespace QIV {

// One entry of ResMap: the image name and its record.
struct GResMapEntry {
    const char* name;
    const GResFormat* record;
};

} // namespace QIV

extern "C" {

// "fx_back_autofilter" first, then every other image in ascending byte order of its name.
extern const QIV::GResMapEntry ResMap[];
extern const int32_t ResMapElements;

// Both behave exactly as QIV::GResManager::Get.
int GetRessource(const char* name, const QIV::GResFormat** out);
int GetLibRessource(const char* name, const QIV::GResFormat** out);
}
