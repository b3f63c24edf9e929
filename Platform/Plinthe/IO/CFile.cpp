#include "Plinthe/IO/CFile.h"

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

CFile::~CFile() = default;

} // namespace loop
