#pragma once
// A loop file on disk with its parser and its sample data, made together.
#include <memory>

#include "Plinthe/IO/IFile.h"

namespace loop {

class CFileByteSource;

class CFile : public IFile {
public:
    // Checks that the file is an AIFF, AIFF-C or WAVE file and reads its format;
    // throws zeltrix::CException for a file that cannot be read.
    explicit CFile(const std::filesystem::path& path);
    // The file open at the bytes, named path: its parser and data read those bytes alone, so that
    // what is read of it (the tags, the audio, other programs' chunks) is of one file, even where
    // another has taken its name since.
    CFile(const std::filesystem::path& path, std::shared_ptr<CFileByteSource> bytes);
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
