#pragma once
// Writes the samples of one audio file. Data arrive in the writer's source
// format; positions and counts are interleaved samples.
#include <cstdint>

#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IFileWriter : public zeltrix::CSharedObject {
public:
    ~IFileWriter() override = default;
    virtual void write(const void* data, std::uint64_t firstSample, std::uint64_t sampleCount) = 0;
    // Puts the finished file in place; throws on failure and leaves the target as it was.
    virtual void close() = 0;
    // A write failed: a writer that keeps what it wrote before (a recording) puts that in place
    // and answers true; others answer false and leave the target as it was.
    virtual bool closeAfterFailure() { return false; }
};

using IFileWriterRef = zeltrix::CSharedObjectRef<IFileWriter>;

} // namespace loop
