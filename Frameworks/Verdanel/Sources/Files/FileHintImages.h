#pragma once
// The browser's eight hint images: how much of a loop file's tags are its own, one image per
// quality 0 to 7 (entry 0 an empty placeholder). Three marks, lit for the beat count, the slices
// and the keywords that the file carries itself. Made once and kept for the process.
#include <QImage>
#include <array>
#include <cstdint>

class FileHintImages {
public:
    static constexpr int kWidth = 22;
    static constexpr int kHeight = 10;

    static const std::array<QImage, 8>& hintImages();
    // The image of a quality; a null image for 0 and outside 1 to 7.
    static QImage imageForQuality(std::int32_t quality);
};
