/*
 * Records a failure's status, text and place; the text pointers are kept, not copied, so they have
 * to outlive the error, as string literals do.
 */
#include "Mixer/Model/Error.h"

KVError::KVError(OSStatus status, const char* expression, const char* file, UInt32 line)
    : m_expression(expression)
    , m_status(status)
    , m_file(file)
    , m_line(line)
{
    DebugHook();
}

void KVError::DebugHook() { }
