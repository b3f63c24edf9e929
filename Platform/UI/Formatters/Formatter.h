#pragma once
// Turns values into texts and texts into values for fields and cells, and judges what the user
// types keystroke by keystroke. A formatter is shared by the fields and cells that use it.
#include <QString>
#include <QVariant>

#include "Foundation/Object.h"

namespace ui {

class Formatter : public foundation::Object {
public:
    // The text of a value; a null string when the formatter has none for it.
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // The value of a whole text. False when the text stands for no value, with a description of
    // why when one is asked for.
    virtual bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const = 0;
    // Whether a text being typed may stand. A formatter may propose a replacement in newString
    // (a null string proposes none) and describe its answer. Every text is accepted unless a
    // formatter says otherwise.
    virtual bool isPartialStringValid(const QString& partial, QString* newString, QString* errorDescription) const;
};

} // namespace ui
