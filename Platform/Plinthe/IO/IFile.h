#pragma once
// A loop file: its parser (format and tags) and its sample data.
#include <filesystem>

#include "Plinthe/Formats/IFileParser.h"
#include "Plinthe/IO/IFileData.h"

namespace loop {

class IFile : public zeltrix::CSharedObject {
public:
    ~IFile() override = default;
    virtual IFileParserRef getFileParserRef() const = 0;
    virtual IFileDataRef getFileDataRef() const = 0;
    virtual const std::filesystem::path& getPath() const = 0;
};

using IFileRef = zeltrix::CSharedObjectRef<IFile>;

} // namespace loop
