#pragma once
// Lists the chunks of an IFF (AIFF, AIFF-C) or RIFF (WAVE) file. Every length
// is checked against the bytes that are really there, so that a damaged or
// hostile file gives a clear error and never a huge allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Plinthe/CByteSource.h"

namespace loop {

struct SChunk {
    std::uint32_t mID = 0;
    std::uint64_t mHeaderOffset = 0; // where the 8-byte chunk header starts
    std::uint64_t mDataOffset = 0;
    std::uint64_t mSize = 0; // data bytes actually present
    bool mTruncated = false; // the header claimed more than the file holds
};

class CChunkWalker {
public:
    enum EContainer { kUnknown = 0, kAIFF, kAIFC, kWAVE };
    static constexpr std::size_t kMaximumChunkCount = 4096;

    // Throws zeltrix::CException when the bytes are not a well-formed container.
    explicit CChunkWalker(const CByteSource& source);

    EContainer getContainer() const { return m_container; }
    bool isRIFF() const { return m_container == kWAVE; }
    const std::vector<SChunk>& getChunks() const { return m_chunks; }
    const SChunk* findChunk(std::uint32_t id) const;
    const CByteSource& getSource() const { return m_source; }

    // The data of a chunk; throws when it is larger than maximumBytes or cannot be read.
    std::vector<std::uint8_t> readChunk(const SChunk& chunk, std::size_t maximumBytes) const;

    // True for the chunk that holds the sample frames ("SSND" or "data"), the one
    // chunk that may be cut short by a writer that never fixed its header.
    static bool isSoundChunk(std::uint32_t id);

private:
    const CByteSource& m_source;
    EContainer m_container = kUnknown;
    std::vector<SChunk> m_chunks;
};

} // namespace loop
