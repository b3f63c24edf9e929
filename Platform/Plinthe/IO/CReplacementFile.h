#pragma once
// The loop-media layer's file written whole or not at all: foundation::ReplacementFile (see there:
// a temporary file beside the target, locked while written, stale ones of killed saves removed), its
// folder made with the file, raising zeltrix::CException as the loop-media layer does.
#include <filesystem>
#include <sys/types.h>

#include "Foundation/ReplacementFile.h"

namespace loop {

class CReplacementFile : public foundation::ReplacementFile {
public:
    // Throws zeltrix::CException when the target exists but may not be
    // replaced (read-only) or the temporary file cannot be made.
    // mode: the permissions the finished file gets.
    // kind: a recording's file has a name of its own while it is written (see there).
    CReplacementFile(const std::filesystem::path& target, mode_t mode, Kind kind = Kind::Save);

    // Flushes the file to disk and puts it in the target's place. Throws
    // zeltrix::CException and abandons the file when that fails; the target
    // then stays as it was.
    void commit();
};

} // namespace loop
