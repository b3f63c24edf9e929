#include "ValidBeatFormatter.h"

ValidBeatFormatter::ValidBeatFormatter()
    : PositionTextFormatter(kMaximumLength, QStringLiteral("."))
{
}
