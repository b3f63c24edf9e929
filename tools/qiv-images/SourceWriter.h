#pragma once

#include "EncodedImage.h"

#include <filesystem>
#include <vector>

namespace qivart {

// Writes the library's generated sources: the Data_ arrays spread over a fixed number of
// translation units (so they compile in parallel), the records with ResMap and ResMapElements,
// and a header that declares every record and array.
class SourceWriter {
public:
    static constexpr int dataUnitCount = 8;

    static void write(const std::vector<EncodedImage>& images, const std::filesystem::path& directory);
};

} // namespace qivart
