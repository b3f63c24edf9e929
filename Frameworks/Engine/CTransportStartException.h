#pragma once
// The transport did not start because its output (the sound device) would not: worded as the
// engine words a failing status ("KVTransportStart failed with <status>"), with the status kept,
// for callers that tell users in their own words.
#include "Audio/CoreAudioTypes.h"
#include "Zeltrix/CException.h"

namespace loop {

class CTransportStartException : public zeltrix::CException {
public:
    explicit CTransportStartException(OSStatus status)
        : zeltrix::CException(kOSError)
    {
        concatMessage("KVTransportStart failed with %ld", long(status));
        setStatus(status);
    }
    [[noreturn]] void Throw() const override { throw *this; }
    zeltrix::CException* clone() const override { return new CTransportStartException(*this); }
};

} // namespace loop
