/*
 * Gives the base formatter its length limit and its one separator.
 */
#include "Verdanel/ValidBeatFormatter.h"

ValidBeatFormatter::ValidBeatFormatter()
    : PositionTextFormatter(kMaximumLength, QStringLiteral("."))
{
}
