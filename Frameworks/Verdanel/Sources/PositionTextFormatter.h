#pragma once
// A loose formatter of position texts (beats, times): it keeps a text to its characters
// (decimal digits, white space and a few separators) and its length, and passes it through
// unchanged in both directions; whoever reads the value interprets the text. A refused
// keystroke beeps.
#include <QString>

#include "UI/Formatters/Formatter.h"

class PositionTextFormatter : public ui::Formatter {
public:
    // A text as it is; anything else has no text.
    QString stringForObjectValue(const QVariant& value) const override;
    // Always: the value is the text itself.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;
    // Up to the longest length, every character allowed; a non-empty text gives no replacement
    // and no description.
    bool isPartialStringValid(const QString& partial, QString* newString, QString* errorDescription) const override;

protected:
    PositionTextFormatter(qsizetype maximumLength, QString separators);

private:
    qsizetype m_maximumLength;
    QString m_separators;
};
