#pragma once
// Keeps tag texts (file name, author, copyright, comment) to printable ASCII, the characters
// every loop-file reader shows alike. A refused text is explained by an alert, except while
// files are being opened: texts read from files then lose the characters outside the range.
#include <QString>

#include "UI/Formatters/Formatter.h"

class ZTASCIIOnlyFormatter : public ui::Formatter {
public:
    // Space to tilde. Control characters are refused as well: they would end up inside the
    // file's text chunks where no reader expects them.
    static bool isAcceptedCharacter(QChar character);
    // The text without the characters that are not accepted.
    static QString acceptedCharacters(const QString& string);

    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;
    bool isPartialStringValid(const QString& partial, QString* newString, QString* errorDescription) const override;
    // Shows the input alert for a refused text unless files are being opened.
    bool isStringValid(const QString& string) const;
};
