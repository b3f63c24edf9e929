/*
 * Rethrows a core exception as the platform's, carrying over only its message.
 */
#include "Plinthe/Support/ExceptionBoundary.h"

#include "Foundation/Exception.h"

namespace loop {

void raisePlatformException(const zeltrix::CException& exception)
{
    throw foundation::Exception("ZeltrixException", exception.getMessage());
}

} // namespace loop
