/*
 * The constructor identifies the container from its first 12 bytes, then walks the chunk headers
 * and records where each chunk's data lie, without reading the data. The lookups only search that
 * list, and readChunk goes back to the source for a body. The walker holds a reference to the
 * source, so the source must outlive it.
 */
#include "Plinthe/Formats/CChunkWalker.h"

#include <algorithm>

#include "Plinthe/Formats/ByteOrder.h"
#include "Zeltrix/CException.h"

namespace loop {

using namespace byteorder;

// The first letter sits in the top byte, so the shifts run 24, 16, 8, 0: 0x53534E44 gives "SSND".
std::string CChunkWalker::printableID(std::uint32_t id)
{
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
        text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

namespace {

[[noreturn]] void fail(const char* message) { throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", message); }

} // namespace

bool CChunkWalker::isSoundChunk(std::uint32_t id) { return id == fourCC("SSND") || id == fourCC("data"); }

CChunkWalker::CChunkWalker(const CByteSource& source)
    : m_source(source)
{
    const std::uint64_t fileSize = source.size();
    std::uint8_t header[12];
    if (fileSize < 12 || !source.readAt(0, header, sizeof header))
        fail("Not an audio file: too short for a file header");

    const std::uint32_t outer = readBE32(header);
    const std::uint32_t form = readBE32(header + 8);
    bool riff = false;
    if (outer == fourCC("FORM") && form == fourCC("AIFF"))
        m_container = kAIFF;
    else if (outer == fourCC("FORM") && form == fourCC("AIFC"))
        m_container = kAIFC;
    else if (outer == fourCC("RIFF") && form == fourCC("WAVE")) {
        m_container = kWAVE;
        riff = true;
    } else
        fail("Not an AIFF, AIFF-C or WAVE file");

    // RIFF stores sizes little-endian, IFF big-endian. IDs are read big-endian in both, so that
    // they compare with fourCC.
    const std::uint32_t declared = riff ? readLE32(header + 4) : readBE32(header + 4);
    if (declared != 0 && declared != 0xFFFFFFFFu && declared < 4)
        fail("Damaged file header: the container is too small");
    // Streaming writers leave 0 or all ones; others may overstate: the file's end wins.
    std::uint64_t end = fileSize;
    // The declared size leaves out the 8 bytes of ID and size before it: 100 means the container
    // ends at 108. The sum is made in 64 bits so that it cannot wrap.
    if (declared != 0 && declared != 0xFFFFFFFFu && std::uint64_t(declared) + 8 < fileSize)
        end = std::uint64_t(declared) + 8;

    std::uint64_t offset = 12;
    while (offset + 8 <= end) {
        std::uint8_t chunkHeader[8];
        if (!source.readAt(offset, chunkHeader, sizeof chunkHeader))
            fail("Damaged file: a chunk header cannot be read");
        if (m_chunks.size() >= kMaximumChunkCount)
            fail("Damaged file: too many chunks");
        SChunk chunk;
        chunk.mID = readBE32(chunkHeader);
        chunk.mHeaderOffset = offset;
        chunk.mDataOffset = offset + 8;
        const std::uint64_t claimed = riff ? readLE32(chunkHeader + 4) : readBE32(chunkHeader + 4);
        // The loop condition keeps the data offset at or below end, so this cannot go below zero.
        const std::uint64_t available = end - chunk.mDataOffset;
        if (claimed > available) {
            // A writer that never fixed its header, or a cut download: what is there may still be whole.
            m_warnings.push_back(
                "Damaged file: chunk \"" + printableID(chunk.mID) + "\" runs past the end of the file");
            chunk.mSize = available;
            chunk.mTruncated = true;
        } else
            chunk.mSize = claimed;
        m_chunks.push_back(chunk);
        // Chunks start at even offsets: 5 data bytes at 20 put the next header at 26, not 25. A
        // truncated chunk reaches end, which stops the loop.
        offset = chunk.mDataOffset + chunk.mSize + (chunk.mSize & 1);
    }
}

std::size_t CChunkWalker::countChunks(std::uint32_t id) const
{
    return std::size_t(std::count_if(m_chunks.begin(), m_chunks.end(), [id](const SChunk& c) { return c.mID == id; }));
}

// With duplicates the first in file order wins. The pointer goes into the walker's own list and
// lives no longer than the walker.
const SChunk* CChunkWalker::findChunk(std::uint32_t id) const
{
    for (const auto& chunk : m_chunks)
        if (chunk.mID == id)
            return &chunk;
    return nullptr;
}

std::vector<std::uint8_t> CChunkWalker::readChunk(const SChunk& chunk, std::size_t maximumBytes) const
{
    // Tested before the vector is made, so the caller's limit also bounds the allocation.
    if (chunk.mSize > maximumBytes) {
        const std::string message = "Damaged file: chunk \"" + printableID(chunk.mID) + "\" is implausibly large";
        fail(message.c_str());
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(chunk.mSize));
    if (!data.empty() && !m_source.readAt(chunk.mDataOffset, data.data(), data.size()))
        fail("Damaged file: a chunk cannot be read");
    return data;
}

} // namespace loop
