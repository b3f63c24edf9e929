#pragma once
// Lists the chunks of an IFF (AIFF, AIFF-C) or RIFF (WAVE) file. Every length
// is checked against the bytes that are really there, so that a damaged or
// hostile file gives a clear error and never a huge allocation. A chunk that
// runs past the end of the file is kept with the bytes present and reported as
// a warning: whether the file is still usable is for the parser to judge.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Plinthe/IO/CByteSource.h"

namespace loop {

struct SChunk {
    std::uint32_t mID = 0;
    std::uint64_t mHeaderOffset = 0; // where the 8-byte chunk header starts
    std::uint64_t mDataOffset = 0;
    std::uint64_t mSize = 0; // data bytes actually present
    bool mTruncated = false; // the header claimed more than the file holds (the last chunk)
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
    // Damage that left the chunk list readable, one message per damaged chunk.
    const std::vector<std::string>& getWarnings() const { return m_warnings; }
    // How many chunks of that kind the file holds.
    std::size_t countChunks(std::uint32_t id) const;

    // The data of a chunk; throws when it is larger than maximumBytes or cannot be read.
    std::vector<std::uint8_t> readChunk(const SChunk& chunk, std::size_t maximumBytes) const;

    // True for the chunk that holds the sample frames ("SSND" or "data").
    static bool isSoundChunk(std::uint32_t id);
    // The four letters of a chunk ID, with '?' for bytes that are not printable.
    static std::string printableID(std::uint32_t id);

private:
    const CByteSource& m_source;
    EContainer m_container = kUnknown;
    std::vector<SChunk> m_chunks;
    std::vector<std::string> m_warnings;
};

} // namespace loop
