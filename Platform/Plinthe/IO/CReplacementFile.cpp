/*
 * Wraps foundation::ReplacementFile so that its write failures reach callers as
 * zeltrix::CException with the same reason; the constructor and commit both hand what they catch
 * to raiseAsLoopMedia.
 */
#include "Plinthe/IO/CReplacementFile.h"

#include "Foundation/Exception.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

// The same failure, as the loop-media layer raises it.
[[noreturn]] void raiseAsLoopMedia(const foundation::Exception& failure)
{
    // Only write failures are translated; one of another name goes on as a foundation::Exception.
    if (failure.name() != foundation::ReplacementFile::kWriteExceptionName)
        throw failure;
    throw zeltrix::CException(zeltrix::CException::kGeneric, "%s", failure.reason().c_str());
}

} // namespace

// The try covers the initialiser list, because the failure comes from the base's constructor.
CReplacementFile::CReplacementFile(const std::filesystem::path& target, mode_t mode, Kind kind)
try : foundation
    ::ReplacementFile(target, mode, Folder::MadeWithFile, kind) { }
catch (const foundation::Exception& failure) {
    raiseAsLoopMedia(failure);
}

void CReplacementFile::commit()
{
    try {
        foundation::ReplacementFile::commit();
    } catch (const foundation::Exception& failure) {
        raiseAsLoopMedia(failure);
    }
}

} // namespace loop
