/*
 * Takes blocks of samples from a file, turns them into native floats with the destination's
 * channel count, runs those through the soxr converter and hands the result out in the destination
 * layout. read uses up m_output first and calls convertMore when it is empty; convertMore goes
 * back to the file only once the converter has taken all of m_input. The offset and count kept for
 * each buffer carry what is left over from call to call, so a read may end anywhere in a block.
 * Reading only goes forward.
 */
#include "Plinthe/IO/CRateConvertingReader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Audio/ResamplerLibrary.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// Bytes of the file read, and frames converted, at a time.
constexpr std::size_t kReadBytes = 1u << 20;

// The resampling library, loaded by the first reader that converts a rate.
const ResamplerLibrary& resampler()
{
    if (const ResamplerLibrary* library = ResamplerLibrary::Shared())
        return *library;
    // Reached only when the library did not load; this second call is made for the reason, which
    // goes into the exception.
    std::string error;
    ResamplerLibrary::Shared(&error);
    throw zeltrix::CException(
        zeltrix::CException::kGeneric, "Sample-rate conversion is not available: %s", error.c_str());
}

// Only ever given a resampler that the library made, so the library is loaded.
void destroyResampler(soxr* made) { resampler().destroy(made); }

} // namespace

// A block is a quarter of kReadBytes in whole source frames: 16-bit stereo, 4 bytes a frame, gives
// 1048576 / 4 / 4 = 65536 frames. It is at least one frame, since a block of none would never move
// on through the file. The file is held by reference and must outlive the reader.
CRateConvertingReader::CRateConvertingReader(const CFileByteSource& file, const std::filesystem::path& path,
    const FormatInfo& source, std::uint64_t startOffset, std::uint64_t sourceFrames, const FormatInfo& destination,
    std::uint64_t frames)
    : m_file(file)
    , m_path(path)
    , m_source(source)
    , m_floats(FormatInfo::linearPCM(
          destination.mSampleRate, destination.mChannelsPerFrame, 32, true, kFormatFlagsNativeEndian != 0))
    , m_destination(destination)
    , m_startOffset(startOffset)
    , m_sourceFrames(sourceFrames)
    , m_frames(frames)
    , m_channels(destination.mChannelsPerFrame)
    , m_resampler(nullptr, destroyResampler)
    , m_block(std::max<std::size_t>(1, kReadBytes / 4 / source.mBytesPerFrame))
{
    const ResamplerLibrary& library = resampler();
    const soxr_io_spec_t io = library.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = library.qualitySpec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    // Owned before the check, so that a converter returned together with an error is destroyed
    // when the constructor throws.
    m_resampler.reset(
        library.create(source.mSampleRate, destination.mSampleRate, m_channels, &error, &io, &quality, nullptr));
    if (!m_resampler || error)
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "Sample-rate conversion failed: %s", error ? error : "no converter");
    m_input.resize(m_block * m_channels);
    m_output.resize(m_block * m_channels);
}

CRateConvertingReader::~CRateConvertingReader() = default;

bool CRateConvertingReader::convertMore()
{
    if (m_inputOffset == m_inputFrames && m_sourceRead < m_sourceFrames) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(m_block, m_sourceFrames - m_sourceRead));
        m_raw.resize(frames * m_source.mBytesPerFrame);
        if (!m_file.readAt(m_startOffset + m_sourceRead * m_source.mBytesPerFrame, m_raw.data(), m_raw.size()))
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "Cannot read the samples of \"%s\"", m_path.c_str());
        // m_floats carries the destination's rate, but these samples still run at the source's;
        // only layout and channel count change in this step.
        FormatInfo floatsAtSourceRate = m_floats;
        floatsAtSourceRate.mSampleRate = m_source.mSampleRate;
        CSampleConverter::convert(m_source, m_raw.data(), floatsAtSourceRate, m_input.data(), frames);
        m_sourceRead += frames;
        m_inputOffset = 0;
        m_inputFrames = frames;
    }
    // With all input taken, a call without input drains what the converter still holds.
    const bool flushing = m_inputOffset == m_inputFrames;
    std::size_t used = 0, made = 0;
    // The converter may take only part of the input and may make no output at all; used and made
    // say how far it got.
    if (const soxr_error_t error
        = resampler().process(m_resampler.get(), flushing ? nullptr : m_input.data() + m_inputOffset * m_channels,
            m_inputFrames - m_inputOffset, &used, m_output.data(), m_block, &made))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "Sample-rate conversion failed: %s", error);
    m_inputOffset += used;
    // m_output has just been overwritten, which loses nothing because read calls this only after
    // handing out all of it.
    m_outputOffset = 0;
    m_outputFrames = made;
    // One flushing call can fill the block and leave more behind, so only a flush that makes
    // nothing ends the conversion.
    if (flushing && made == 0)
        m_drained = true;
    return !m_drained;
}

void CRateConvertingReader::read(std::uint8_t* destination, std::uint64_t count)
{
    // Stops at m_frames: with 1000 frames in all and the position at 900, a request for 300 gives
    // 100 and leaves the rest of destination untouched.
    count = std::min(count, m_frames - m_position);
    while (count > 0) {
        if (m_outputOffset == m_outputFrames) {
            if (m_drained || !convertMore()) {
                // Frames the converter did not make stay silent.
                if (destination)
                    std::memset(destination, 0, static_cast<std::size_t>(count * m_destination.mBytesPerFrame));
                m_position += count;
                return;
            }
            // A call that only fed the converter leaves m_output empty, so the loop asks again
            // until something comes out or it is drained.
            continue;
        }
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_outputFrames - m_outputOffset));
        // Passing over frames still converts them and leaves out only the copy, so the frames that
        // follow are the same as after a real read.
        if (destination) {
            CSampleConverter::convert(
                m_floats, m_output.data() + m_outputOffset * m_channels, m_destination, destination, frames);
            destination += frames * m_destination.mBytesPerFrame;
        }
        m_outputOffset += frames;
        m_position += frames;
        count -= frames;
    }
}

} // namespace loop
