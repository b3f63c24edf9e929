#pragma once
// A formatter of dates by a calendar format of "%" conversions ("%A, %B %e, %Y", "%d.%m.%y
// %H:%M" ...), as the stored date format of the user's defaults gives it. Values are
// QDateTime, written in local time. Reading takes only texts in the format itself: no natural
// language ("yesterday", "next Monday") unless asked for, and none is understood here.
#include <string>

#include "Foundation/Ref.h"
#include "UI/Formatters/Formatter.h"

namespace ui {

class DateFormatter : public Formatter {
public:
    // The user's default key of the stored date format, and the format used without one.
    static constexpr const char* kStoredFormatKey = "NSDateFormatString";
    static constexpr const char* kDefaultFormat = "%A, %B %e, %Y";

    explicit DateFormatter(std::string format = kDefaultFormat, bool allowsNaturalLanguage = false);
    // A formatter with the format stored in the user's defaults.
    static foundation::Ref<DateFormatter> withStoredFormat();

    const std::string& dateFormat() const { return m_format; }
    bool allowsNaturalLanguage() const { return m_allowsNaturalLanguage; }

    // Dates only (an invalid date has no text); a format whose text would not fit a line is
    // replaced by the default format.
    QString stringForObjectValue(const QVariant& value) const override;
    // The empty text is no value; any other must match the format whole.
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;

private:
    std::string m_format;
    bool m_allowsNaturalLanguage;
};

} // namespace ui
