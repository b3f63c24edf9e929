/*
 * Supplies the default keystroke check, which accepts any text and clears whichever outputs were
 * passed.
 */
#include "UI/Formatters/Formatter.h"

namespace ui {

bool Formatter::isPartialStringValid(const QString&, QString* newString, QString* errorDescription) const
{
    if (newString)
        *newString = QString();
    if (errorDescription)
        *errorDescription = QString();
    return true;
}

} // namespace ui
