/*
 * Checks text while it is typed and otherwise hands it through unchanged. Subclasses give the
 * length limit and the extra separators through the protected constructor. The two conversions
 * test neither, so isPartialStringValid alone refuses text here.
 */
#include "Verdanel/PositionTextFormatter.h"

#include <algorithm>

#include "UI/Desktop/SystemBeep.h"

PositionTextFormatter::PositionTextFormatter(qsizetype maximumLength, QString separators)
    : m_maximumLength(maximumLength)
    , m_separators(std::move(separators))
{
}

QString PositionTextFormatter::stringForObjectValue(const QVariant& value) const
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool PositionTextFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const
{
    if (value)
        *value = QVariant(string);
    if (errorDescription)
        *errorDescription = QString();
    return true;
}

bool PositionTextFormatter::isPartialStringValid(
    const QString& partial, QString* newString, QString* errorDescription) const
{
    // Returns before the outputs are touched, so the caller's strings keep their values.
    if (partial.isEmpty())
        return true;
    bool ok = partial.size() <= m_maximumLength;
    const qsizetype looked = std::min(partial.size(), m_maximumLength);
    for (qsizetype i = 0; ok && i < looked; ++i) {
        const QChar c = partial[i];
        // isDigit accepts the decimal digits of any script. Tab is named apart because Unicode
        // classes it as a control character, not a space.
        ok = c.isDigit() || c == u'\t' || c.category() == QChar::Separator_Space || m_separators.contains(c);
    }
    if (!ok)
        ui::SystemBeep::beep();
    if (newString)
        *newString = QString();
    if (errorDescription)
        *errorDescription = QString();
    return ok;
}
