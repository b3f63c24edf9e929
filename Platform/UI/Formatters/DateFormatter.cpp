/*
 * Writes and reads dates with strftime and strptime, using one format and the process's local time
 * zone both ways. Values pass through whole seconds since the epoch, so milliseconds are lost.
 */
#include "UI/Formatters/DateFormatter.h"

#include <ctime>

#include <QDateTime>

#include "Foundation/UserDefaults.h"

namespace ui {

namespace {

// Longer texts are no date a field shows on one line.
constexpr std::size_t kLongestText = 256;

std::string formatTime(const std::tm& time, const std::string& format)
{
    char text[kLongestText];
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &time);
    return std::string(text, length);
}

} // namespace

// An empty format becomes the default, so m_format is never empty.
DateFormatter::DateFormatter(std::string format, bool allowsNaturalLanguage)
    : m_format(format.empty() ? std::string(kDefaultFormat) : std::move(format))
    , m_allowsNaturalLanguage(allowsNaturalLanguage)
{
}

foundation::Ref<DateFormatter> DateFormatter::withStoredFormat()
{
    return foundation::make<DateFormatter>(
        foundation::UserDefaults::standardUserDefaults().stringForKey(kStoredFormatKey), false);
}

QString DateFormatter::stringForObjectValue(const QVariant& value) const
{
    // Only an exact QDateTime counts; a QDate or a text that could be converted gets the null
    // string.
    if (value.typeId() != QMetaType::QDateTime)
        return QString();
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return QString();
    const std::time_t seconds = static_cast<std::time_t>(date.toSecsSinceEpoch());
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return QString();
    std::string text = formatTime(local, m_format);
    // strftime gives nothing for a text that does not fit; an empty format result stays empty.
    if (text.empty() && m_format.find('%') != std::string::npos)
        text = formatTime(local, kDefaultFormat);
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

bool DateFormatter::getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const
{
    const QByteArray text = string.trimmed().toLocal8Bit();
    if (text.isEmpty()) {
        if (value)
            *value = QVariant();
        return true;
    }
    // strptime fills in only what the format names, so the other fields need usable starts. With
    // "%m.%Y", "03.2024" reads as 1 March 2024; a day of 0 would make mktime step back to 29
    // February. The -1 lets mktime work out whether daylight saving applies.
    std::tm local {};
    local.tm_mday = 1;
    local.tm_isdst = -1;
    const char* end = strptime(text.constData(), m_format.c_str(), &local);
    // The format must consume the whole text: under "%d.%m.%y", "01.02.24x" stops at the x and is
    // refused.
    if (!end || *end != '\0') {
        if (errorDescription)
            *errorDescription = QStringLiteral("Invalid date");
        return false;
    }
    const std::time_t seconds = std::mktime(&local);
    if (value)
        *value = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
    if (errorDescription)
        *errorDescription = QString();
    return true;
}

} // namespace ui
