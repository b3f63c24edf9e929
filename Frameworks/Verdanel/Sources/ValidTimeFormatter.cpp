#include "ValidTimeFormatter.h"

ValidTimeFormatter::ValidTimeFormatter()
    : PositionTextFormatter(kMaximumLength, QStringLiteral(".;:"))
{
}
