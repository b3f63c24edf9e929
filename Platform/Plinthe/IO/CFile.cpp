/*
 * Pairs sample data with a tag parser for one path, and parses only the format at once, so an
 * unreadable file fails in construction.
 */
#include "Plinthe/IO/CFile.h"

#include <utility>

#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFileData.h"

namespace loop {

CFile::CFile(const std::filesystem::path& path)
    : m_path(path)
{
    m_data = new CFileData(path);
    m_parser = new CAIFFileParser(path);
    m_parser->parse(IFileParser::kFormatInfo);
}

CFile::CFile(const std::filesystem::path& path, std::shared_ptr<CFileByteSource> bytes)
    : m_path(path)
{
    // Copied here and moved only afterwards, so both objects share one descriptor.
    m_data = new CFileData(path, bytes);
    m_parser = new CAIFFileParser(path, std::shared_ptr<const CByteSource>(std::move(bytes)));
    m_parser->parse(IFileParser::kFormatInfo);
}

CFile::~CFile() = default;

} // namespace loop
