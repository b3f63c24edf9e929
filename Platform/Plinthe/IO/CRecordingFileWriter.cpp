#include "Plinthe/IO/CRecordingFileWriter.h"

#include <algorithm>
#include <system_error>

#include "Plinthe/IO/CReplacementFile.h"
#include "Plinthe/IO/CSampleConverter.h"
#include "Zeltrix/CException.h"

namespace loop {

CRecordingFileWriter::CRecordingFileWriter(
    const std::filesystem::path& path, const IFileParserRef& parser, const FormatInfo& source)
    : m_source(source)
{
    if (!parser || !parser->getFormatInfo(m_file) || !m_file.isSupported() || !m_source.isSupported()
        || m_source.mChannelsPerFrame != m_file.mChannelsPerFrame)
        throw zeltrix::CParamException("CRecordingFileWriter: the recording's formats do not fit");
    std::error_code error;
    const bool isNew = !std::filesystem::exists(path, error);
    m_writer = new CAIFWriter(path, parser, isNew);
    m_writer->keepWrittenOnFailure();
    m_folder = CReplacementFile::folderOf(path);
}

void CRecordingFileWriter::write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount)
{
    const std::uint32_t channels = m_source.mChannelsPerFrame;
    if (sampleCount % channels != 0 || firstSample % channels != 0)
        throw zeltrix::CParamException("CRecordingFileWriter::write: positions must be whole frames");
    const std::size_t frames = std::size_t(sampleCount / channels);
    // The file is written unnamed: a folder removed meanwhile would not stop the writes, but
    // the user who removed it expects the recording to stop.
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "The folder \"%s\" was removed", m_folder.c_str());
    m_block.resize(frames * m_file.mBytesPerFrame);
    CSampleConverter::convert(m_source, data, m_file, m_block.data(), frames);
    m_writer->write(m_block.data(), firstSample, sampleCount);
    m_holdsFrames = m_holdsFrames || frames > 0;
}

void CRecordingFileWriter::close()
{
    if (m_holdsFrames)
        m_writer->close();
    else
        m_writer->abandon();
}

bool CRecordingFileWriter::closeAfterFailure()
{
    close();
    return m_holdsFrames;
}

} // namespace loop
