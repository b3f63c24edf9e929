/*
 * Gives the base formatter its length limit and three separators.
 */
#include "Verdanel/ValidTimeFormatter.h"

ValidTimeFormatter::ValidTimeFormatter()
    : PositionTextFormatter(kMaximumLength, QStringLiteral(".;:"))
{
}
