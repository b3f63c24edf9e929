/*
 * Fills an event record's kind, message and tick count; the four trailing arguments are ignored.
 */
#include "Harnix/Editors/GMakeEventRec.h"

GEventRecord GMakeEventRec(long what, long message, long, long, long, long)
{
    GEventRecord record;
    record.what = static_cast<std::uint16_t>(what);
    record.message = static_cast<std::uint32_t>(message);
    record.when = GTickCount();
    return record;
}
