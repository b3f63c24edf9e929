/*
 * Reads a volume's capacity and available bytes and turns them into a tool tip and a display text.
 * Setting the path reads the capacity, builds the texts and, for a volume with a capacity, starts
 * a repeating timer. Each tick runs update, which reads the available bytes afresh, rebuilds both
 * texts and calls the change callback, but returns early when the count of a volume with a
 * capacity is unchanged. The capacity is not read again until the path is set again.
 */
#include "Verdanel/Recording/AvailableSpace.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <variant>
#include <vector>

#include <QStorageInfo>
#include <QString>

#include "UI/Timers/Timer.h"

namespace {

using SpaceArgument = std::variant<std::string, std::uint64_t, double>;

// The argument is converted to the type the conversion expects, since a mismatch in snprintf is
// undefined behaviour: "%.2f" with the count 1536 gives 1536.00. Text is returned as it is under
// any conversion. A large width is cut to the 159 characters the buffer holds.
std::string printfOne(const std::string& spec, const SpaceArgument& argument, char conversion)
{
    // spec holds only flags, width and precision (checked by the caller), so the format is safe.
    char buffer[160];
    if (conversion == '@') {
        if (const auto* text = std::get_if<std::string>(&argument))
            return *text;
        if (const auto* count = std::get_if<std::uint64_t>(&argument))
            return std::to_string(*count);
        std::snprintf(buffer, sizeof buffer, "%f", std::get<double>(argument));
        return buffer;
    }
    if (const auto* text = std::get_if<std::string>(&argument))
        return *text;
    const bool integral = conversion == 'u' || conversion == 'd' || conversion == 'i' || conversion == 'x';
    if (integral) {
        // A double loses its fraction here, and a negative one becomes 0, because casting it to an
        // unsigned type would be undefined.
        const std::uint64_t value = std::holds_alternative<std::uint64_t>(argument)
            ? std::get<std::uint64_t>(argument)
            : static_cast<std::uint64_t>(std::max(0.0, std::get<double>(argument)));
        const std::string format = "%" + spec + (conversion == 'x' ? "llx" : "llu");
        std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned long long>(value));
    } else {
        const double value = std::holds_alternative<double>(argument)
            ? std::get<double>(argument)
            : static_cast<double>(std::get<std::uint64_t>(argument));
        const std::string format = "%" + spec + conversion;
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    }
    return buffer;
}

// Formats with numbered (%3$qu) or sequential (%@) arguments. The format is user-editable text:
// anything that is not a known conversion of an existing argument is copied as it stands.
std::string formatSpaceArguments(const std::string& format, const std::vector<SpaceArgument>& arguments)
{
    std::string result;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            result += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            result += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t index = 0;
        std::size_t digits = j;
        // At most three digits are read, so stoul below cannot overflow. Digits not followed by $
        // are left for the spec: in "%5u" the 5 is a width.
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])) && digits - j < 3)
            ++digits;
        bool numbered = false;
        if (digits > j && digits < format.size() && format[digits] == '$') {
            index = std::stoul(format.substr(j, digits - j));
            numbered = true;
            j = digits + 1;
        }
        const std::size_t specStart = j;
        while (j < format.size() && j - specStart < 8
            && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos)
            ++j;
        const std::string spec = format.substr(specStart, j - specStart);
        // Length letters are skipped, as printfOne puts in its own "ll": "%3$qu" and "%3$u" give
        // the same.
        while (j < format.size() && std::string_view("qlhL").find(format[j]) != std::string_view::npos)
            ++j;
        const char conversion = j < format.size() ? format[j] : '\0';
        const bool known
            = std::string_view("@udixfeg").find(conversion) != std::string_view::npos && conversion != '\0';
        // Numbered arguments do not move the sequential count: "%@ %3$u %@" takes arguments 1, 3
        // and 2.
        if (!numbered)
            index = next + 1;
        // Only the % is copied here; the characters after it then pass through the loop as
        // ordinary text. With seven arguments "%9$@" therefore comes out unchanged, and no
        // sequential argument is used up.
        if (!known || index < 1 || index > arguments.size() || (conversion == '@' && !spec.empty())) {
            result += format[i++];
            continue;
        }
        if (!numbered)
            ++next;
        result += printfOne(spec, arguments[index - 1], conversion);
        i = j + 1;
    }
    return result;
}

} // namespace

AvailableSpaceModel::AvailableSpaceModel(VolumeReader reader)
    : m_reader(reader ? std::move(reader) : VolumeReader(&AvailableSpaceModel::readVolume))
{
    m_suffixes = { { "b", "B" }, { "kb", "KB" }, { "mb", "MB" }, { "gb", "GB" }, { "tb", "TB" } };
    // The numbers are places in the argument list of stringWithFormat: name, available bytes as
    // text, percentage as text, as in "Data 1.5GB (12.0%)". Set before update, which builds the
    // tool tip from it.
    m_toolTipFormat = "%1$@ %2$@ (%6$@)";
    update();
}

// The timer's callback holds a bare this, so the timer must be invalidated before the object goes.
AvailableSpaceModel::~AvailableSpaceModel() { removeTimer(); }

AvailableSpaceModel::VolumeNumbers AvailableSpaceModel::readVolume(const std::string& path)
{
    // 64-bit counts throughout: a block size times a block count overflows 32 bits on any disk.
    struct statvfs numbers { };
    if (path.empty() || ::statvfs(path.c_str(), &numbers) != 0)
        return {};
    // POSIX counts f_blocks and f_bavail in units of f_frsize; f_bsize steps in when that is 0.
    const std::uint64_t unit = numbers.f_frsize ? numbers.f_frsize : numbers.f_bsize;
    // What the user can write: the blocks kept for the system's own use are not theirs.
    return { true, unit * static_cast<std::uint64_t>(numbers.f_blocks),
        unit * static_cast<std::uint64_t>(numbers.f_bavail) };
}

void AvailableSpaceModel::setVolumePath(const std::string& path)
{
    // Works on the text alone, without resolving links: "/a/./b//" becomes "/a/b". The size test
    // below keeps the root "/" from being emptied.
    std::string standard = path.empty() ? std::string() : std::filesystem::path(path).lexically_normal().string();
    while (standard.size() > 1 && standard.back() == '/')
        standard.pop_back();
    m_volumePath = standard;
    const QStorageInfo storage(QString::fromStdString(m_volumePath));
    m_volumeDisplayName = storage.isValid() ? storage.displayName().toStdString() : std::string();
    if (m_volumeDisplayName == "/")
        m_volumeDisplayName = "Root";
    // Needed before updateNow, because stringWithFormat gives only "---" while the capacity is 0.
    m_capacity = m_reader(m_volumePath).capacity;
    updateNow();
    if (m_capacity != 0)
        installTimer();
}

void AvailableSpaceModel::setByteSuffixDictionary(std::map<std::string, std::string> suffixes)
{
    m_suffixes = std::move(suffixes);
    updateNow();
}

void AvailableSpaceModel::setToolTipStringFormat(std::string format)
{
    m_toolTipFormat = std::move(format);
    updateNow();
}

void AvailableSpaceModel::setDisplayFormat(std::string format)
{
    m_displayFormat = std::move(format);
    updateNow();
}

// Picks the unit by powers of 1024, so 1536 gives "1.5KB". Rounding comes after the choice, so
// 1048575 still shows as "1024.0KB". A unit missing from the suffixes leaves the bare number.
std::string AvailableSpaceModel::formattedBytes(std::uint64_t n) const
{
    double number;
    const char* key;
    if (n <= 1023) {
        number = static_cast<double>(n);
        key = "b";
    } else if (n <= 1048575) {
        number = static_cast<double>(n) / 1024.0;
        key = "kb";
    } else if (n <= 1073741823) {
        number = static_cast<double>(n) / 1048576.0;
        // True below 2^40, the first count shown in the largest unit.
        key = "mb";
    } else if ((n >> 32) <= 255) {
        number = static_cast<double>(n) / 1073741824.0;
        key = "gb";
    } else {
        number = static_cast<double>(n) / 1099511627776.0;
        key = "tb";
    }
    const auto suffix = m_suffixes.find(key);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", number);
    return buffer + (suffix != m_suffixes.end() ? suffix->second : std::string());
}

double AvailableSpaceModel::availableRatio() const
{
    if (m_capacity == 0)
        return 0.0;
    return std::min(1.0, static_cast<double>(m_available) / static_cast<double>(m_capacity));
}

std::string AvailableSpaceModel::stringWithFormat(const std::string& format) const
{
    if (m_capacity == 0)
        return "---";
    const double percentage = static_cast<double>(m_available) / static_cast<double>(m_capacity) * 100.0;
    char percentText[64];
    std::snprintf(percentText, sizeof percentText, "%.1f%%", percentage);
    // The order here is what numbered formats refer to, from 1 to 7; a new argument belongs at the
    // end, or existing formats would change meaning.
    std::string result = formatSpaceArguments(format,
        { m_volumeDisplayName, formattedBytes(m_available), m_available, formattedBytes(m_capacity), m_capacity,
            std::string(percentText), percentage });
    // The result ends before the first "~~": "5.0GB~~rest" shows "5.0GB".
    const std::size_t cut = result.find("~~");
    if (cut != std::string::npos)
        result.resize(cut);
    return result;
}

void AvailableSpaceModel::update()
{
    const std::uint64_t available = m_reader(m_volumePath).available;
    // With a capacity of 0 the texts are rebuilt and the callback runs even when the count is the
    // same.
    if (available == m_available && m_capacity != 0)
        return;
    m_available = available;
    m_toolTip = stringWithFormat(m_toolTipFormat);
    m_displayText = m_displayFormat.empty() ? std::string() : stringWithFormat(m_displayFormat);
    if (m_changed)
        m_changed();
}

void AvailableSpaceModel::updateNow()
{
    m_available = 0;
    update();
}

void AvailableSpaceModel::installTimer()
{
    // A running timer is kept and serves a new path too, as update reads m_volumePath at each
    // tick. The negated test also refuses a NaN interval.
    if (m_timer || !(m_updateInterval > 0.0))
        return;
    m_timer = ui::Timer::scheduledTimer(m_updateInterval, true, [this](ui::Timer&) { update(); });
}

void AvailableSpaceModel::removeTimer()
{
    if (m_timer) {
        m_timer->invalidate();
        // Clearing the reference lets installTimer start a new one.
        m_timer = {};
    }
}

void AvailableSpaceModel::setUpdateInterval(double seconds)
{
    m_updateInterval = seconds;
    // Without a running timer the interval is only stored, for the next installTimer. An interval
    // of 0 or less stops a running one, since installTimer then refuses.
    if (m_timer) {
        removeTimer();
        installTimer();
    }
}
