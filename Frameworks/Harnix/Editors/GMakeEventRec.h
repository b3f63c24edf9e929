#pragma once
// Builds a platform event record of the given kind and message, stamped with
// the current tick count. Returned by value so callers on any thread get their own.
#include "Strennic/Core/GEventRecord.h"

GEventRecord GMakeEventRec(long what, long message, long = 0, long = 0, long = 0, long = 0);
