#pragma once
// KVError: the exception of every inner class of the mixer. The interface
// functions catch it and answer its status.
#include "Audio/CoreAudioTypes.h"

// The mixer's own statuses: a state-list value that is missing, of the wrong size or of the wrong type.
inline constexpr OSStatus kKVStateValueMissing = -1701;
inline constexpr OSStatus kKVStateValueWrongSize = -1702;
inline constexpr OSStatus kKVStateValueWrongType = -1703;

class KVError {
public:
    KVError(OSStatus status, const char* expression, const char* file, UInt32 line);

    // Called by every constructor: one place where a debugger can stop on any error.
    static void DebugHook();

    OSStatus Status() const { return m_status; }
    const char* Expression() const { return m_expression; }
    const char* File() const { return m_file; }
    UInt32 Line() const { return m_line; }

private:
    const char* m_expression;
    OSStatus m_status;
    const char* m_file;
    UInt32 m_line;
};

// Throws KVError(status, "condition", file, line) when the condition does not hold.
#define KVRequire(condition, status, file)                                                                             \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            throw KVError((status), #condition, (file), __LINE__);                                                     \
    } while (0)

// Throws KVError with the call's own status and text when the call answers anything but 0.
#define KVRequireNoErr(call, file)                                                                                     \
    do {                                                                                                               \
        OSStatus kvCallStatus = (call);                                                                                \
        if (kvCallStatus != 0)                                                                                         \
            throw KVError(kvCallStatus, #call, (file), __LINE__);                                                      \
    } while (0)
