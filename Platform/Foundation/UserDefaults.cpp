/*
 * Holds the settings of one domain as two dictionaries behind one mutex: the values set or loaded
 * from the file, and the registered defaults that stand behind them. The constructor chooses the
 * path and loads the file, and typed reads search the first dictionary, then the second,
 * converting what they find. Setters change memory alone and mark it dirty; synchronize writes the
 * file, and is also called by the destructor and, for the standard object, at exit. A file that
 * cannot be read turns saving off, while a damaged one is moved aside so that a new one can take
 * its place.
 */
#include "Foundation/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "Foundation/Bundle.h"
#include "Foundation/Exception.h"
#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"
#include "Foundation/ReplacementFile.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;

// The domain becomes a file name, so it may hold no separator and not be a dot name. At 200 bytes,
// ".plist", ".corrupt-" and a 15-character time bring the name to 230, below the 255 bytes that
// common file systems allow.
bool isValidDomain(const std::string& domain)
{
    return !domain.empty() && domain.size() <= 200 && domain != "." && domain != ".."
        && domain.find('/') == std::string::npos && domain.find('\0') == std::string::npos;
}

bool equalsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the text is folded, so the word must be given in lower case. The cast matters
        // because tolower is undefined for negative characters.
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// A string that is wholly a number, as a double.
std::optional<double> numberInText(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    // strtod needs a terminating null, which a view does not promise.
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(copy.c_str(), &end);
    // "12px" stops strtod before the end and is refused, and "1e999" is refused through ERANGE.
    // "nan" and "inf" do pass, so a caller that wants an integer has to deal with them.
    if (end != copy.c_str() + copy.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

// A string that is wholly an integer; large integers keep every digit this way.
std::optional<std::int64_t> integerInText(std::string_view text)
{
    text = trimmed(text);
    // from_chars takes a minus sign but no plus sign, so "+5" is read as "5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Clamps before the cast, since casting a double outside T's range is undefined. The largest int64
// becomes 2^63 as a double, one more than T can hold, so the upper test must include equality. NaN
// passes both tests and must be ruled out by the caller.
template <class T> T saturated(double value)
{
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

std::optional<bool> asBool(const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::Boolean:
        return value.boolValue();
    case PropertyList::Type::Integer:
        // An integer that does not fit in 64 signed bits cannot be zero, so it counts as true.
        return value.numberAs<std::int64_t>().value_or(1) != 0;
    case PropertyList::Type::Real:
        return value.doubleValue() != 0;
    case PropertyList::Type::String: {
        auto text = trimmed(value.stringValue());
        if (equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true"))
            return true;
        if (equalsIgnoringCase(text, "no") || equalsIgnoringCase(text, "false"))
            return false;
        if (auto number = numberInText(text))
            return *number != 0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <class T> std::optional<T> asInteger(const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::Boolean:
        return value.boolValue() ? 1 : 0;
    case PropertyList::Type::Integer:
        if (auto exact = value.numberAs<T>())
            return exact;
        // As an int, 3000000000 fits int64 and is clamped to 2147483647, and -3000000000 to the
        // smallest int. A value that does not even fit int64 is a large unsigned one, so the
        // maximum is the nearest answer.
        return value.numberAs<std::int64_t>() ? saturated<T>(static_cast<double>(value.int64Value()))
                                              : std::numeric_limits<T>::max();
    case PropertyList::Type::Real:
        if (std::isnan(value.doubleValue()))
            return std::nullopt;
        return saturated<T>(std::trunc(value.doubleValue()));
    case PropertyList::Type::String:
        // Exact integers come first. "3.7" is refused here, read as a double below and cut to 3;
        // "99999999999999999999" overflows here and ends at T's maximum. The second call gets an
        // Integer or a Real, so the recursion stops there.
        if (auto integer = integerInText(value.stringValue()))
            return asInteger<T>(PropertyList(*integer));
        if (auto number = numberInText(value.stringValue()))
            return asInteger<T>(PropertyList(*number));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

template <class T> std::optional<T> asReal(const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::Boolean:
        return value.boolValue() ? T(1) : T(0);
    case PropertyList::Type::Integer:
        if (auto exact = value.numberAs<std::int64_t>())
            return static_cast<T>(*exact);
        // Reached only by integers above the signed range, which are read as unsigned to keep
        // their size.
        return static_cast<T>(value.uint64Value());
    case PropertyList::Type::Real:
        return static_cast<T>(value.doubleValue());
    case PropertyList::Type::String:
        if (auto number = numberInText(value.stringValue()))
            return static_cast<T>(*number);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Nothing is converted to text: a number stored under the key counts as no answer, and read moves
// on to the registered default. The data, array and dictionary converters below are as strict.
std::optional<std::string> asString(const PropertyList& value)
{
    if (!value.is(PropertyList::Type::String))
        return std::nullopt;
    return value.stringValue();
}

std::optional<PropertyList::Data> asData(const PropertyList& value)
{
    if (!value.is(PropertyList::Type::Data))
        return std::nullopt;
    return value.dataValue();
}

std::optional<std::vector<PropertyList>> asArray(const PropertyList& value)
{
    if (!value.is(PropertyList::Type::Array))
        return std::nullopt;
    return value.elements();
}

std::optional<PropertyList> asDictionary(const PropertyList& value)
{
    if (!value.is(PropertyList::Type::Dictionary))
        return std::nullopt;
    return value;
}

std::string timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

} // namespace

fs::path UserDefaults::defaultsFolder()
{
    fs::path base;
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative path would make the folder depend on the current directory, so it is passed over,
    // as a relative HOME is below.
    if (configured && fs::path(configured).is_absolute()) {
        base = configured;
    } else {
        if (!home || !fs::path(home).is_absolute()) {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/tmp";
        }
        base = fs::path(home) / ".config";
    }
    return base / "tessaryn";
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults* standard = [] {
        // Takes the first usable name of the bundle identifier, the executable's file name and
        // "tessaryn". Each is checked here because the constructor throws on an invalid domain.
        std::string domain;
        if (Bundle* main = Bundle::mainBundle()) {
            domain = main->bundleIdentifier();
            if (!isValidDomain(domain))
                domain = main->executablePath().filename().string();
        }
        if (!isValidDomain(domain))
            domain = "tessaryn";
        // Never destroyed, so it can be used by other statics' destructors; saved at exit instead.
        auto* defaults = new UserDefaults(domain);
        // This reference belongs to the static pointer, so callers that retain and release in
        // pairs cannot destroy the object.
        defaults->retain();
        std::atexit([] { standardUserDefaults().synchronize(); });
        return defaults;
    }();
    return *standard;
}

UserDefaults::UserDefaults(std::string domain)
    : m_domain(std::move(domain))
{
    if (!isValidDomain(m_domain))
        throw Exception(kInvalidArgumentException, "\"" + m_domain + "\" cannot name a defaults file");
    m_path = defaultsFolder() / (m_domain + ".plist");
    load();
}

UserDefaults::~UserDefaults()
{
    // synchronize catches Exception alone; anything else that left a destructor would end the
    // program.
    try {
        synchronize();
    } catch (...) {
        // A destructor cannot report; synchronize has already written its complaint.
    }
}

void UserDefaults::load()
{
    // What a save of the file that was killed left beside it goes now.
    ReplacementFile::removeStaleTemporaryFiles(m_path);
    std::error_code error;
    // No file means nothing was saved yet, which is no fault: there are no values to load and
    // saving stays possible.
    if (!fs::exists(m_path, error))
        return;
    std::string problem;
    try {
        PropertyList values = PropertyListSerialization::readFile(m_path);
        if (values.is(PropertyList::Type::Dictionary)) {
            m_values = std::move(values);
            return;
        }
        problem = "it does not hold a dictionary";
    } catch (const PropertyListError& failure) {
        // A file that could not be read may still hold good settings, so saving is turned off;
        // otherwise the next synchronize would replace them with this session's values alone.
        // Other failures concern the contents and lead to the move below.
        if (failure.kind() == PropertyListError::Kind::FileError) {
            m_writable = false;
            std::fprintf(
                stderr, "UserDefaults: %s; defaults apply and the file is left untouched\n", failure.reason().c_str());
            return;
        }
        problem = failure.reason();
    }
    fs::path aside = m_path;
    aside += ".corrupt-" + timestamp();
    // The plain time is tried first; a second damaged file within the same second gets "-2", the
    // next "-3", so no earlier copy is overwritten.
    for (int suffix = 2; fs::exists(aside, error); ++suffix) {
        aside = m_path;
        aside += ".corrupt-" + timestamp() + "-" + std::to_string(suffix);
    }
    fs::rename(m_path, aside, error);
    if (error) {
        // The damaged file is still in place, and a save would destroy what could be recovered
        // from it.
        m_writable = false;
        std::fprintf(stderr,
            "UserDefaults: the defaults file %s is damaged (%s) and cannot be moved aside (%s); "
            "defaults apply and the file is left untouched\n",
            m_path.c_str(), problem.c_str(), error.message().c_str());
        return;
    }
    std::fprintf(stderr, "UserDefaults: the defaults file %s is damaged (%s); it was moved to %s and defaults apply\n",
        m_path.c_str(), problem.c_str(), aside.c_str());
}

void UserDefaults::registerDefaults(const PropertyList& dictionary)
{
    std::lock_guard lock(m_mutex);
    // Both in key order: merged in one pass, the new value standing where a key is in both.
    const auto& known = m_registered.entries();
    const auto& added = dictionary.entries();
    std::vector<PropertyList::Entry> merged;
    merged.reserve(known.size() + added.size());
    auto old = known.begin();
    for (const auto& entry : added) {
        // With a and c known and b and c added, a is copied before b; then the old c is skipped
        // and the new one goes in, giving a, b, c.
        for (; old != known.end() && old->first < entry.first; ++old)
            merged.push_back(*old);
        if (old != known.end() && old->first == entry.first)
            ++old;
        merged.push_back(entry);
    }
    merged.insert(merged.end(), old, known.end());
    // m_dirty is not touched, because this layer is never written to the file; a program has to
    // register its defaults again in each run.
    m_registered = PropertyList::dictionary(std::move(merged));
}

template <class T>
T UserDefaults::read(std::string_view key, std::optional<T> (*convert)(const PropertyList&), T fallback) const
{
    std::lock_guard lock(m_mutex);
    // A value that cannot be converted does not end the search: if "abc" is set for a key read as
    // an int and 5 is registered, the answer is 5. The fallback is used only when neither layer
    // gives a result. Results are returned by value, so none depends on the dictionaries once the
    // lock is released.
    for (const PropertyList* layer : { &m_values, &m_registered }) {
        if (const auto* value = layer->find(key)) {
            if (auto converted = convert(*value))
                return std::move(*converted);
        }
    }
    return fallback;
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) const
{
    // T is itself an optional here, so the converter wraps twice: the outer one says the
    // conversion worked, which it does for every type, and the inner one is the answer.
    return read<std::optional<PropertyList>>(
        key, [](const PropertyList& value) { return std::optional<std::optional<PropertyList>>(value); }, std::nullopt);
}

bool UserDefaults::boolForKey(std::string_view key) const { return read<bool>(key, asBool, false); }
int UserDefaults::intForKey(std::string_view key) const { return read<int>(key, asInteger<int>, 0); }
std::int64_t UserDefaults::integerForKey(std::string_view key) const
{
    return read<std::int64_t>(key, asInteger<std::int64_t>, 0);
}
float UserDefaults::floatForKey(std::string_view key) const { return read<float>(key, asReal<float>, 0.0f); }
double UserDefaults::doubleForKey(std::string_view key) const { return read<double>(key, asReal<double>, 0.0); }
std::string UserDefaults::stringForKey(std::string_view key) const { return read<std::string>(key, asString, {}); }
PropertyList::Data UserDefaults::dataForKey(std::string_view key) const
{
    return read<PropertyList::Data>(key, asData, {});
}
std::vector<PropertyList> UserDefaults::arrayForKey(std::string_view key) const
{
    return read<std::vector<PropertyList>>(key, asArray, {});
}
PropertyList UserDefaults::dictionaryForKey(std::string_view key) const
{
    return read<PropertyList>(key, asDictionary, PropertyList::dictionary());
}

void UserDefaults::setObject(std::string_view key, PropertyList value)
{
    std::lock_guard lock(m_mutex);
    m_values.set(std::string(key), std::move(value));
    m_dirty = true;
}

void UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    // Removing a key that was never set leaves the file as it is and needs no save. After a
    // removal, reads find the registered default again.
    if (m_values.remove(key))
        m_dirty = true;
}

bool UserDefaults::synchronize()
{
    // Held through the write, so no setter can change a value between the making of the bytes and
    // the clearing of m_dirty, which would leave that change unsaved.
    std::lock_guard lock(m_mutex);
    if (!m_dirty)
        return true;
    if (!m_writable) {
        std::fprintf(stderr, "UserDefaults: changes to %s are not saved: the file could not be read\n", m_path.c_str());
        return false;
    }
    try {
        std::error_code error;
        fs::create_directories(m_path.parent_path(), error);
        const std::vector<std::uint8_t> bytes = writableBytes();
        PropertyListSerialization::writeFileAtomically(m_path, bytes.data(), bytes.size());
        // Cleared only after the write has returned, so a failed save is tried again by the next
        // call.
        m_dirty = false;
        return true;
    } catch (const Exception& failure) {
        std::fprintf(stderr, "UserDefaults: %s\n", failure.reason().c_str());
        return false;
    }
}

std::vector<std::uint8_t> UserDefaults::writableBytes() const
{
    constexpr auto format = PropertyListSerialization::Format::XML;
    try {
        return PropertyListSerialization::write(m_values, format);
    } catch (const PropertyListError& failure) {
        // Only an unwritable value can be cured by leaving entries out; any other failure goes to
        // the caller.
        if (failure.kind() != PropertyListError::Kind::Unwritable)
            throw;
    }
    // One value the file cannot hold (a text that is not UTF-8) keeps only itself out of the file:
    // it lasts while the program runs, and every other value is saved.
    std::vector<PropertyList::Entry> kept;
    for (const auto& [key, value] : m_values.entries()) {
        PropertyList single;
        single.set(key, value);
        try {
            // The bytes are thrown away; writing each pair alone shows which one fails. With ten
            // values and one bad, ten trials keep nine. m_values itself is unchanged, so reads
            // still find the tenth.
            PropertyListSerialization::write(single, format);
            kept.emplace_back(key, value);
        } catch (const PropertyListError& failure) {
            std::fprintf(stderr, "UserDefaults: the value of \"%s\" is kept for this session only: %s\n", key.c_str(),
                failure.reason().c_str());
        }
    }
    return PropertyListSerialization::write(PropertyList::dictionary(std::move(kept)), format);
}

} // namespace foundation
