#pragma once
// The basic loop tag record exchanged with the file parser. Its layout is fixed
// (84 bytes) because callers fill it by offset; it is native-endian in memory
// and stored big-endian inside files.
#include <cstddef>
#include <cstdint>

namespace tagging {

struct BasicTaggingChunk {
    std::uint32_t mTaggingVersion; // 1 once the file has been tagged
    std::uint32_t mNumberOfBeats;
    std::int16_t mKey; // 48 (C) to 59 (B), -1 for none
    std::int16_t mScaleType; // 1 minor, 2 major, 3 neither, 4 both
    std::int16_t mTimeSignatureTop;
    std::int16_t mTimeSignatureBottom;
    std::int16_t mFileType; // 1 loop, 2 one-shot
    std::uint8_t mReserved[66];
};

static_assert(sizeof(BasicTaggingChunk) == 84);
static_assert(offsetof(BasicTaggingChunk, mNumberOfBeats) == 4);
static_assert(offsetof(BasicTaggingChunk, mKey) == 8);
static_assert(offsetof(BasicTaggingChunk, mScaleType) == 10);
static_assert(offsetof(BasicTaggingChunk, mTimeSignatureTop) == 12);
static_assert(offsetof(BasicTaggingChunk, mTimeSignatureBottom) == 14);
static_assert(offsetof(BasicTaggingChunk, mFileType) == 16);

enum : std::int16_t { kFileTypeLoop = 1, kFileTypeOneShot = 2 };

} // namespace tagging
