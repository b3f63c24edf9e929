/*
 * Holds a process-wide flag, false until set; both accessors assert the main thread, so it has no
 * lock.
 */
#include "Application/ZTTermination.h"

#include "Foundation/ThreadKind.h"

namespace {

bool s_terminating = false;

} // namespace

bool ZTTermination::isTerminating()
{
    MAIN_THREAD;
    return s_terminating;
}

void ZTTermination::setTerminating(bool terminating)
{
    MAIN_THREAD;
    s_terminating = terminating;
}
