#pragma once
// A loop file on disk with its parser and its sample data, made together.
#include "Plinthe/IO/IFile.h"

namespace loop {

class CFile : public IFile {
public:
    // Checks that the file is an AIFF, AIFF-C or WAVE file and reads its format;
    // throws zeltrix::CException for a file that cannot be read.
    explicit CFile(const std::filesystem::path& path);
    ~CFile() override;

    IFileParserRef getFileParserRef() const override { return m_parser; }
    IFileDataRef getFileDataRef() const override { return m_data; }
    const std::filesystem::path& getPath() const override { return m_path; }

private:
    std::filesystem::path m_path;
    IFileParserRef m_parser;
    IFileDataRef m_data;
};

} // namespace loop
