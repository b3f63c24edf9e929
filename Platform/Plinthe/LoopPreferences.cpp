/*
 * Answers typed preference reads from two maps in one process-wide store: values set by the user
 * come first, registered defaults second. Setters write only to the user's map, so a default stays
 * underneath and shows again once the value is erased. Readers copy the stored variant out under
 * the store's mutex and convert it after the lock is released. Nothing here is written to disk, so
 * values last as long as the process.
 */
#include "Plinthe/LoopPreferences.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, LoopPreferences::Value> defaults;
    std::map<std::string, LoopPreferences::Value> values;
    bool initialized = false;
};

// The store is created on the first call and never deleted, so preferences can still be read while
// other statics are being destroyed at exit.
Store& store()
{
    static Store* const shared = new Store();
    return *shared;
}

// The caller must hold s.mutex. It is not recursive, so this function must not lock it again.
void registerStandardDefaults(Store& s)
{
    using Value = LoopPreferences::Value;
    static const std::map<std::string, Value> standard {
        { LoopDefaultTempoKey, Value(double(120.0)) },
        { LoopMinimumTempoKey, Value(double(40.0)) },
        { LoopMaximumTempoKey, Value(double(240.0)) },
        { LoopDefaultMasterGainKey, Value(double(0.0)) },
        { LoopDefaultRowGainKey, Value(double(0.0)) },
        { LoopMinimumGainKey, Value(double(-96.0)) },
        { LoopMaximumGainKey, Value(double(6.0)) },
        { LoopDefaultRowPanKey, Value(double(0.0)) },
        { LoopMinimumPanKey, Value(double(-1.0)) },
        { LoopMaximumPanKey, Value(double(1.0)) },
        { LoopDefaultTransposeKey, Value(double(0.0)) },
        { LoopMinimumTransposeKey, Value(double(-12.0)) },
        { LoopMaximumTransposeKey, Value(double(12.0)) },
        { LoopDefaultPatternDurationKey, Value(double(32.0)) },
        { LoopDefaultQuantizationKey, Value(double(1.0)) },
        { LoopDefaultSnappingKey, Value(true) },
        { LoopDefaultSnapToMarkersKey, Value(false) },
        { LoopDefaultBaseKeyKey, Value(std::int64_t(0)) },
        { LoopDefaultSampleRateKey, Value(double(44100.0)) },
        { LoopDefaultTimeSignatureTopKey, Value(std::int64_t(4)) },
        { LoopDefaultTimeSignatureBottomKey, Value(std::int64_t(4)) },
        { LoopDefaultPixelsPerBeatKey, Value(double(16.0)) },
        { LoopDefaultVerticalZoomKey, Value(double(1.0)) },
        { LoopDefaultLoopRangeStartKey, Value(double(0.0)) },
        { LoopDefaultLoopRangeEndKey, Value(double(16.0)) },
    };
    // Overwrites entries with the same key, so a repeated call puts the standard values back over
    // defaults replaced in the meantime.
    for (const auto& [key, value] : standard)
        s.defaults.insert_or_assign(key, value);
    s.initialized = true;
}

// Returns a copy, because a reference into either map could dangle once the lock is gone and
// another thread writes.
std::optional<LoopPreferences::Value> lookup(const std::string& key)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!s.initialized)
        registerStandardDefaults(s);
    if (auto found = s.values.find(key); found != s.values.end())
        return found->second;
    if (auto found = s.defaults.find(key); found != s.defaults.end())
        return found->second;
    return std::nullopt;
}

// A missing value counts as 0, which gives the numeric getters their answer for unknown keys.
double toDouble(const std::optional<LoopPreferences::Value>& value)
{
    if (!value)
        return 0.0;
    if (const bool* b = std::get_if<bool>(&*value))
        return *b ? 1.0 : 0.0;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&*value))
        return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&*value))
        return *d;
    // Only text is left at this point. strtod reads the leading number, so "12.5 dB" gives 12.5,
    // and text without one gives 0.
    return std::strtod(std::get<std::string>(*value).c_str(), nullptr);
}

void storeValue(const std::string& key, LoopPreferences::Value value)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values.insert_or_assign(key, std::move(value));
}

} // namespace

void LoopPreferences::initializeDefaults()
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    registerStandardDefaults(s);
}

void LoopPreferences::registerDefaults(const std::map<std::string, Value>& defaults)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // The standard set has to go in first. Otherwise the first lookup would register it later and
    // overwrite the caller's value, for example turning a registered default tempo of 100 back
    // into 120.
    if (!s.initialized)
        registerStandardDefaults(s);
    for (const auto& [key, value] : defaults)
        s.defaults.insert_or_assign(key, value);
}

float LoopPreferences::floatForKey(const std::string& key) { return static_cast<float>(toDouble(lookup(key))); }

double LoopPreferences::doubleForKey(const std::string& key) { return toDouble(lookup(key)); }

bool LoopPreferences::boolForKey(const std::string& key)
{
    const auto value = lookup(key);
    // Text is true for the three listed words or when it starts with a nonzero integer: "2" is
    // true, "no" is false.
    if (value && std::holds_alternative<std::string>(*value)) {
        const std::string& text = std::get<std::string>(*value);
        return text == "YES" || text == "yes" || text == "true" || std::atoi(text.c_str()) != 0;
    }
    return toDouble(value) != 0.0;
}

std::int32_t LoopPreferences::intForKey(const std::string& key)
{
    const double value = toDouble(lookup(key));
    // Saturate: a stored value out of range must not be undefined behaviour.
    if (std::isnan(value))
        return 0;
    // Both limits are exactly representable as double, so these comparisons are exact: 3e9 answers
    // 2147483647.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    // The cast drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int32_t>(value);
}

std::string LoopPreferences::stringForKey(const std::string& key)
{
    const auto value = lookup(key);
    // Numbers and booleans are not formatted as text: the default tempo answers an empty string
    // here although hasValueForKey reports it.
    if (value && std::holds_alternative<std::string>(*value))
        return std::get<std::string>(*value);
    return {};
}

bool LoopPreferences::hasValueForKey(const std::string& key) { return lookup(key).has_value(); }

void LoopPreferences::setFloat(float value, const std::string& key)
{
    // Widening to double is exact, so floatForKey returns the same float again.
    storeValue(key, Value(static_cast<double>(value)));
}

void LoopPreferences::setBool(bool value, const std::string& key) { storeValue(key, Value(value)); }

void LoopPreferences::setInt(std::int32_t value, const std::string& key)
{
    storeValue(key, Value(static_cast<std::int64_t>(value)));
}

void LoopPreferences::setString(const std::string& value, const std::string& key) { storeValue(key, Value(value)); }

void LoopPreferences::removeObjectForKey(const std::string& key)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values.erase(key);
}

void LoopPreferences::resetUserValues()
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // The defaults and the initialized flag stay, so later reads fall through to the registered
    // defaults.
    s.values.clear();
}
